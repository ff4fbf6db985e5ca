// Looks at the tool's window from outside, as a user's desktop would, on an X display:
//   window_probe wait-shown TITLE TIMEOUT_S   prints the milliseconds until TITLE is viewable
//   window_probe screenshot TITLE FILE.png    saves what the window shows
//   window_probe close TITLE                  asks the window to close, as its close button does
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// Lets the unique_ptr close the display connection on every return from main after the open
// succeeds.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Reads the title from _NET_WM_NAME as UTF8_STRING. It answers "" when the property is missing or
// the read fails, so such a window never matches a non-empty title.
std::string WindowName(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) == Success &&
        data != nullptr) {
        // The name is built from `count` bytes, so it does not depend on a terminator in `data`.
        name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name;
}

// Only the root window's direct children are searched, not deeper descendants. The first child
// with the title that passes the viewable test is answered, in the order XQueryTree lists them.
std::optional<Window> FindWindow(Display* display, const std::string& title, bool viewable) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, XDefaultRootWindow(display), &rootReturn, &parent, &children, &count) ==
        0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (WindowName(display, children[i]) != title) {
            continue;
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            (!viewable || attributes.map_state == IsViewable)) {
            found = children[i];
        }
    }
    if (children != nullptr) {
        // The child list is freed whether or not a window was found.
        XFree(children);
    }
    return found;
}

// Windows come and go while the probe looks (the status window, menus); a window that vanished
// between two requests is simply not the one sought, not a reason to stop.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

int WaitShown(Display* display, const std::string& title, int timeoutSeconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    if (zorlith::testing_support::WaitFor(
            [&] { return FindWindow(display, title, true).has_value(); },
            std::chrono::seconds(timeoutSeconds))) {
        // The timer starts before the first check, so the figure counts from the probe's start, at
        // the pace of WaitFor's 10 ms polling.
        std::printf("%lld\n", static_cast<long long>(elapsed.elapsed()));
        return 0;
    }
    std::fprintf(stderr, "window not shown within %d s\n", timeoutSeconds);
    return 1;
}

int Screenshot(Display* display, const std::string& title, const QString& file) {
    const std::optional<Window> window = FindWindow(display, title, true);
    if (!window) {
        std::fprintf(stderr, "no window to photograph\n");
        return 1;
    }
    XWindowAttributes attributes{};
    // The pixels are read from the root window at the window's on-screen position. Whatever is on
    // screen there is captured, including anything that overlaps it.
    XGetWindowAttributes(display, *window, &attributes);
    const Window root = XDefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, *window, root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "the display gave no image\n");
        return 1;
    }
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int row = 0; row < attributes.height; ++row) {
        for (int column = 0; column < attributes.width; ++column) {
            // The top byte is forced to 0xff so each pixel is opaque in the RGB32 image.
            picture.setPixel(column, row,
                             static_cast<QRgb>(XGetPixel(image, column, row)) | 0xff000000u);
        }
    }
    XDestroyImage(image);
    if (!picture.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}

int Close(Display* display, const std::string& title) {
    // Viewability is not required, so a window with the title that is not viewable can still be
    // sent the close request.
    const std::optional<Window> window = FindWindow(display, title, false);
    if (!window) {
        std::fprintf(stderr, "no window to close\n");
        return 1;
    }
    // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW is the request a window manager
    // sends when the user closes a window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, *window, False, NoEventMask, &event);
    // Sends the buffered request now, rather than when the connection is closed at exit.
    XFlush(display);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The application object supplies arguments() as QStrings. Exit code 2 means bad usage or no
    // display, 1 means the command failed, and 0 means success.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    DisplayHandle display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    // Installed before any lookup, so an error about a window that disappeared mid-search does not
    // go to Xlib's default handler.
    XSetErrorHandler(IgnoreXError);
    if (args.size() == 4 && args[1] == QLatin1String("wait-shown")) {
        // toInt() gives 0 for text that is not a number. With a limit of 0, WaitFor checks once
        // and then fails as soon as the deadline has passed.
        return WaitShown(display.get(), args[2].toStdString(), args[3].toInt());
    }
    if (args.size() == 4 && args[1] == QLatin1String("screenshot")) {
        return Screenshot(display.get(), args[2].toStdString(), args[3]);
    }
    if (args.size() == 3 && args[1] == QLatin1String("close")) {
        return Close(display.get(), args[2].toStdString());
    }
    std::fprintf(stderr, "usage: window_probe wait-shown TITLE TIMEOUT_S | screenshot TITLE "
                         "FILE | close TITLE\n");
    return 2;
}
