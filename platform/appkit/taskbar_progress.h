#pragma once
// Progress on the application's taskbar entry: a bar value with its colour, a count badge,
// a drawn tile, and the plain icon back. The desktop shows it through the launcher-entry
// signal when a session bus answers; the tile also becomes the windows' icon.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace velmora::appkit {

class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    // value from 0 to 1; the colour is the bar's in the drawn tile.
    virtual void setProgress(double value, const QColor& colour) = 0;
    // A count on the entry; none clears it.
    virtual void setBadge(std::optional<int> count) = 0;
    virtual void setTile(const QImage& tile) = 0;
    // Hides the progress and puts the plain application icon back.
    virtual void restorePlainIcon() = 0;
    // The plain application icon at side by side pixels, under the drawn tile's bar.
    virtual QImage plainIcon(int side) const = 0;
};

inline const QString LauncherEntryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
inline const QString LauncherEntryApplication = QStringLiteral("application://velmora.desktop");

class LauncherTaskbarProgress : public TaskbarProgress {
public:
    // The icon shown now is the plain one.
    LauncherTaskbarProgress();
    void setProgress(double value, const QColor& colour) override;
    void setBadge(std::optional<int> count) override;
    void setTile(const QImage& tile) override;
    void restorePlainIcon() override;
    QImage plainIcon(int side) const override;

    // NO when no session bus answered: only the window icon changes then.
    bool busConnected() const { return busConnected_; }

private:
    void sendUpdate(const QVariantMap& properties) const;

    QIcon plainIcon_;
    bool busConnected_ = false;
};

// Keeps every call, for tests.
class RecordingTaskbarProgress : public TaskbarProgress {
public:
    struct Call {
        enum Kind { Progress, Badge, Tile, Plain } kind;
        double value = 0;
        QColor colour;
        std::optional<int> badge;
        QImage tile;
    };
    void setProgress(double value, const QColor& colour) override;
    void setBadge(std::optional<int> count) override;
    void setTile(const QImage& tile) override;
    void restorePlainIcon() override;
    QImage plainIcon(int side) const override;
    void setPlainIcon(const QImage& icon) { plainIcon_ = icon; }

    const std::vector<Call>& calls() const { return calls_; }

private:
    std::vector<Call> calls_;
    QImage plainIcon_;
};

} // namespace velmora::appkit
