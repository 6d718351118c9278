// A bare X client for the Host suite: makes, resizes and destroys a plain window on a display, the
// way XScreenSaver hands one to its hacks. Xlib is reached through the library already loaded in
// the process, so the suite needs no link of its own.
#pragma once
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <string>

namespace mw::test {

class XClient {
 public:
  explicit XClient(const std::string& displayName) {
    lib_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    open_ = reinterpret_cast<decltype(&XOpenDisplay)>(::dlsym(lib_, "XOpenDisplay"));
    close_ = reinterpret_cast<decltype(&XCloseDisplay)>(::dlsym(lib_, "XCloseDisplay"));
    create_ = reinterpret_cast<decltype(&XCreateSimpleWindow)>(::dlsym(lib_, "XCreateSimpleWindow"));
    map_ = reinterpret_cast<decltype(&XMapWindow)>(::dlsym(lib_, "XMapWindow"));
    resize_ = reinterpret_cast<decltype(&XResizeWindow)>(::dlsym(lib_, "XResizeWindow"));
    destroy_ = reinterpret_cast<decltype(&XDestroyWindow)>(::dlsym(lib_, "XDestroyWindow"));
    sync_ = reinterpret_cast<decltype(&XSync)>(::dlsym(lib_, "XSync"));
    root_ = reinterpret_cast<decltype(&XDefaultRootWindow)>(::dlsym(lib_, "XDefaultRootWindow"));
    warp_ = reinterpret_cast<decltype(&XWarpPointer)>(::dlsym(lib_, "XWarpPointer"));
    intern_ = reinterpret_cast<decltype(&XInternAtom)>(::dlsym(lib_, "XInternAtom"));
    send_ = reinterpret_cast<decltype(&XSendEvent)>(::dlsym(lib_, "XSendEvent"));
    keycode_ = reinterpret_cast<decltype(&XKeysymToKeycode)>(::dlsym(lib_, "XKeysymToKeycode"));
    if (open_ && close_ && create_ && map_ && resize_ && destroy_ && sync_ && root_ && warp_ && intern_ && send_ &&
        keycode_) display_ = open_(displayName.c_str());
  }
  ~XClient() {
    if (display_) close_(display_);
    if (lib_) ::dlclose(lib_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return display_ != nullptr; }
  unsigned long createWindow(int x, int y, int width, int height) {
    Window w = create_(display_, root_(display_), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                       0, 0);
    map_(display_, w);
    sync_(display_, False);
    return w;
  }
  void resizeWindow(unsigned long window, int width, int height) {
    resize_(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    sync_(display_, False);
  }
  // Moves the pointer as a user's mouse would: the server sends real motion events.
  void movePointer(int x, int y) {
    warp_(display_, 0, root_(display_), 0, 0, 0, 0, x, y);
    sync_(display_, False);
  }
  // Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  void requestClose(unsigned long window) {
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = intern_(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(intern_(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    send_(display_, window, False, NoEventMask, &event);
    sync_(display_, False);
  }
  // Sends the window a press of the space bar.
  void pressKey(unsigned long window) {
    XEvent event {};
    event.xkey.type = KeyPress;
    event.xkey.window = window;
    event.xkey.root = root_(display_);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode_(display_, 0x20 /* XK_space */);
    send_(display_, window, True, KeyPressMask, &event);
    sync_(display_, False);
  }
  void destroyWindow(unsigned long window) {
    destroy_(display_, window);
    sync_(display_, False);
  }

 private:
  void* lib_ = nullptr;
  Display* display_ = nullptr;
  decltype(&XOpenDisplay) open_ = nullptr;
  decltype(&XCloseDisplay) close_ = nullptr;
  decltype(&XCreateSimpleWindow) create_ = nullptr;
  decltype(&XMapWindow) map_ = nullptr;
  decltype(&XResizeWindow) resize_ = nullptr;
  decltype(&XDestroyWindow) destroy_ = nullptr;
  decltype(&XSync) sync_ = nullptr;
  decltype(&XDefaultRootWindow) root_ = nullptr;
  decltype(&XWarpPointer) warp_ = nullptr;
  decltype(&XInternAtom) intern_ = nullptr;
  decltype(&XSendEvent) send_ = nullptr;
  decltype(&XKeysymToKeycode) keycode_ = nullptr;
};

}  // namespace mw::test
