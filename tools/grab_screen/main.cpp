// Writes the whole primary screen as a PNG: grab_screen <out.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    // The application object comes first: screens are known only once it exists.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: grab_screen <out.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "grab_screen: no screen\n");
        return 1;
    }
    // Window id 0 grabs the whole screen rather than one window.
    const QPixmap shot = screen->grabWindow(0);
    // A null pixmap and a failed save both end with status 1.
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "grab_screen: cannot grab or write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
