#pragma once

// The service as scripts see it: app("itunes") with the object model and the operations the
// stored handlers need, and app("system events"), all with lower-case names. Failures reach
// the script as script errors carrying the service's message.

namespace velmora::medialibrary {

class MediaLibrary;

// Registers both applications on the script host for this service, which must outlive the
// registration.
void registerScriptApplications(MediaLibrary& service);
void unregisterScriptApplications();

} // namespace velmora::medialibrary
