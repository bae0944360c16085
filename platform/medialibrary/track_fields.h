#pragma once

// Every property of a track once: its column in the library database, its key in the records
// scripts see, the member that holds it and, for what a caller may edit, the member of an
// edit. The library database and the script binding both walk this table.

#include "platform/medialibrary/types.h"

#include <span>
#include <variant>

namespace velmora::medialibrary {

struct TrackField {
    using Member = std::variant<QString TrackInfo::*, int TrackInfo::*, qint64 TrackInfo::*,
                                QDateTime TrackInfo::*>;
    using Edit = std::variant<std::monostate, std::optional<QString> TrackFields::*,
                              std::optional<int> TrackFields::*>;

    const char* column;    // nullptr: worked out from another field, not stored
    const char* scriptKey; // nullptr: not shown to scripts
    Member member;
    Edit edit; // std::monostate: not editable
};

std::span<const TrackField> trackFields();

// Lambdas joined into one visitor for the members above.
template <class... F> struct Overloaded : F... { using F::operator()...; };

} // namespace velmora::medialibrary
