// Reads a device's track database (compressed or plain) and answers the device name,
// the library ID and each track's file location. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

class iPod_mhbd;

class CiPodDBControl {
public:
    CiPodDBControl();
    virtual ~CiPodDBControl();
    CiPodDBControl(const CiPodDBControl&) = delete;
    CiPodDBControl& operator=(const CiPodDBControl&) = delete;

    // Loads "iTunesCDB", else "iTunesDB", from the folder path (a path ending in the file
    // "iTunesDB" names its folder). The database's total length, or 0 or below on failure.
    virtual int Read(const char* path);
    // The track's location, relative to the volume and starting with "/"; empty if unknown.
    virtual std::string GetLocationByID(uint64_t id) const;
    virtual std::string GetiPodName() const;
    // The library ID of the last database read.
    virtual uint64_t GetDeviceID() const;
    // Prints every location, one per line, to standard output.
    virtual void debug_info() const;

private:
    std::unique_ptr<iPod_mhbd> root_;
    // Read replaces the map while device operations look locations up.
    mutable std::shared_mutex mutex_;
    // One Read at a time.
    std::mutex read_mutex_;
    // The file image, kept for the next Read: the pages of a fresh buffer as large as the
    // database cost the kernel as much to clear as the read itself.
    struct FreeImage {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t[], FreeImage> image_;
    size_t image_capacity_ = 0;
};
