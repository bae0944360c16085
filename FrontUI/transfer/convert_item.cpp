/*
 * Implements ConverterProxy, the manager's end of a nonblocking socket to one converter, and the
 * ConvertItem constructor. Each request is framed, appended to the outgoing buffer and written as
 * far as the socket allows; a write notifier is enabled only while bytes remain. Each request is
 * also queued in waiting_ with the time it was sent. Reads drain the socket into a FrameReader and
 * match every whole frame to the oldest waiting request. An error frame, a mismatched answer, a
 * bad stream or a closed link calls fail, which marks the link broken once; onAnswer_ runs after a
 * read that brought answers or ended in failure.
 */
#include "FrontUI/transfer/convert_item.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora::transfer {

ConverterProxy::ConverterProxy(int fd) : fd_(fd) {
    readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { readAnswers(); });
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    // The write notifier starts off, because a socket with room would keep firing it; flush turns
    // it on only while bytes are queued.
    writable_->setEnabled(false);
    QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { flush(); });
}

ConverterProxy::~ConverterProxy() {
    // The notifiers go before the descriptor is closed, so none is left watching a closed or
    // reused descriptor.
    readable_.reset();
    writable_.reset();
    ::close(fd_);
}

bool ConverterProxy::send(media::FrameType type, const void* payload, std::size_t size) {
    if (broken_)
        return false;
    const std::vector<std::uint8_t> frame = media::encodeFrame(type, payload, size);
    outgoing_.insert(outgoing_.end(), frame.begin(), frame.end());
    // The request counts as waiting from the moment it is queued, even if its bytes have not gone
    // yet; overdue times it from here.
    waiting_.push_back({type, std::chrono::steady_clock::now()});
    flush();
    // flush may have failed the link, so the answer is read after it.
    return !broken_;
}

// Writes what the socket takes now; the rest goes when it can take more.
void ConverterProxy::flush() {
    while (!outgoing_.empty() && !broken_) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and MSG_DONTWAIT
        // keeps the main loop from blocking.
        const ssize_t n =
            ::send(fd_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            // Example: with 100 bytes queued and 60 taken, 40 stay at the front and the write
            // notifier is enabled for them.
            outgoing_.erase(outgoing_.begin(), outgoing_.begin() + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // Any other error, or a send of zero bytes, breaks the link.
            fail();
            return;
        }
    }
    if (writable_)
        writable_->setEnabled(!outgoing_.empty() && !broken_);
}

void ConverterProxy::readAnswers() {
    bool answered = false;
    while (!broken_) {
        std::uint8_t buffer[4096];
        // Reading loops until EAGAIN, so one activation drains everything that has arrived.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Zero bytes means the converter closed its end.
        if (n <= 0) {
            fail(); // closed
            break;
        }
        reader_.append(buffer, std::size_t(n));
        // One read may hold several frames, or part of one; a partial frame waits in reader_ for
        // more bytes.
        while (std::optional<media::Frame> frame = reader_.next()) {
            if (!take(*frame)) {
                fail();
                break;
            }
            answered = true;
        }
        if (reader_.bad())
            fail();
    }
    // A broken link stops watching for reads, so a closed socket does not keep waking the loop.
    if (broken_)
        readable_->setEnabled(false);
    // The callback runs once per read pass, not once per frame.
    if ((answered || broken_) && onAnswer_)
        onAnswer_();
}

// One answer for the oldest request.
bool ConverterProxy::take(const media::Frame& answer) {
    // An error frame ends the link whatever was asked; its payload, as UTF-8, becomes the reason.
    if (answer.type == media::FrameType::Error) {
        reason_ = QString::fromUtf8(reinterpret_cast<const char*>(answer.payload.data()),
                                    qsizetype(answer.payload.size()));
        return false;
    }
    // An answer with no request waiting does not fit.
    if (waiting_.empty())
        return false;
    const media::FrameType asked = waiting_.front().type;
    // A progress request takes only a progress frame exactly the size of the progress record,
    // copied as it came; any other request takes only Done.
    if (asked == media::FrameType::Progress) {
        if (answer.type != media::FrameType::Progress || answer.payload.size() != sizeof progress_)
            return false;
        std::memcpy(&progress_, answer.payload.data(), sizeof progress_);
    } else if (answer.type != media::FrameType::Done) {
        return false;
    }
    waiting_.pop_front();
    ++answers_;
    return true;
}

void ConverterProxy::fail() {
    // Only the first failure counts, so failedRequest_ names what was outstanding when things
    // first went wrong.
    if (broken_)
        return;
    broken_ = true;
    if (!waiting_.empty())
        failedRequest_ = waiting_.front().type;
    // Queued bytes are dropped so nothing more is written on a broken link.
    outgoing_.clear();
}

bool ConverterProxy::overdue() const {
    // Only the oldest request is timed, because answers come back in request order.
    return !waiting_.empty() && std::chrono::steady_clock::now() - waiting_.front().sent >
                                    std::chrono::milliseconds(media::kLinkTimeoutMs);
}

bool ConverterProxy::addTaskItem(const media::TaskItem* task, int, int) {
    // The task record goes out as its raw bytes; header and data are not used.
    return send(media::FrameType::Task, task, sizeof *task);
}

bool ConverterProxy::startConvert(int) {
    return send(media::FrameType::Start, nullptr, 0);
}

bool ConverterProxy::requestProgress() {
    // At most one progress query is outstanding, so a slow converter does not get a pile of
    // queries; a repeat only reports the link's state.
    for (const Request& request : waiting_)
        if (request.type == media::FrameType::Progress)
            return !broken_;
    return send(media::FrameType::Progress, nullptr, 0);
}

bool ConverterProxy::getProgressInfo(media::tagConvertProgressInfo* info) const {
    *info = progress_;
    return !broken_;
}

bool ConverterProxy::pauseConvert() {
    return send(media::FrameType::Pause, nullptr, 0);
}

bool ConverterProxy::resumeConvert() {
    return send(media::FrameType::Resume, nullptr, 0);
}

bool ConverterProxy::abortConvert() {
    return send(media::FrameType::Abort, nullptr, 0);
}

ConvertItem::ConvertItem(const media::EncodeParam& param, const QString& fromFilePath,
                         const QString& toFilePath, std::int32_t convertUuid)
    : encP_(param), fromFilePath_(fromFilePath), outputPath_(toFilePath),
      convertUuid_(convertUuid) {
    encP_.video.nResizeStyle = 1;
    // Bitrates are multiplied by 1000 on the item's own copy, so 128 becomes 128000, and the
    // resize style is fixed at 1.
    encP_.audio.nBitrate *= 1000;
    encP_.video.nBitrate *= 1000;
}

} // namespace velmora::transfer
