// What the tests and benchmarks do to a window from outside, as a window manager or another
// program would: ping it as a window manager does (_NET_WM_PING; a desktop offers to kill a
// program whose window leaves pings unanswered for a few seconds), cover and uncover part of
// it, read pixels off the screen. Needs an X display without a window manager (Xvfb).
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

class XClient {
 public:
  // Connects to $DISPLAY; Ok() tells whether that worked.
  XClient() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    protocols_ = Atom("WM_PROTOCOLS");
    ping_ = Atom("_NET_WM_PING");
    // The answer goes to the root window, to clients watching its structure (or, in other
    // toolkits, its substructure).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }
  // A round trip first: the server may drop requests still unread when a client hangs up, so a
  // close or an uncover sent just before would be lost.
  ~XClient() {
    if (!xcb_connection_has_error(connection_))
      std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    xcb_disconnect(connection_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Ok() const { return !xcb_connection_has_error(connection_) && ping_ && protocols_; }

  // Asks `window` to close, as a window manager does for its close button.
  void Close(uint32_t window) {
    SendProtocol(window, Atom("WM_DELETE_WINDOW"), 0);
    xcb_flush(connection_);
  }

  // Pings `window` and waits up to `timeoutMs` for its answer: the round trip in ms, or -1.
  double Ping(uint32_t window, int timeoutMs) {
    const uint32_t stamp = ++serial_;
    const auto start = std::chrono::steady_clock::now();
    SendProtocol(window, ping_, stamp);
    xcb_flush(connection_);
    for (;;) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
        const bool answer =
            (e->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == ping_ &&
            reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[1] == stamp;
        std::free(e);
        if (answer)
          return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      }
      if (ms >= timeoutMs || xcb_connection_has_error(connection_)) return -1;
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(timeoutMs - ms) + 1);
    }
  }

  // Lays a window of another program over the screen's rectangle (x, y, w, h) for `ms`, then
  // takes it away: what lay beneath must be painted again by its own program.
  void CoverFor(int x, int y, int w, int h, int ms) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t cover = xcb_generate_id(connection_);
    const uint32_t values[] = {0xFF00FF, 1};  // magenta, override-redirect
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover, root_, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, cover);
    xcb_flush(connection_);
    ::poll(nullptr, 0, ms);
    xcb_destroy_window(connection_, cover);
    xcb_flush(connection_);
  }

  // The colour (0xRRGGBB) on the screen at (x, y); a depth-24 screen.
  uint32_t PixelAt(int x, int y) {
    const auto cookie =
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), 1, 1, 0xFFFFFFFF);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
    uint32_t rgb = 0;
    if (reply && xcb_get_image_data_length(reply) >= 4) {
      const uint8_t* p = xcb_get_image_data(reply);  // blue, green, red, unused
      rgb = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    std::free(reply);
    return rgb;
  }

 private:
  // A message of the window manager's protocols to `window`.
  void SendProtocol(uint32_t window, xcb_atom_t protocol, uint32_t stamp) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols_;
    event.data.data32[0] = protocol;
    event.data.data32[1] = stamp;
    event.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
  }

  xcb_atom_t Atom(const char* name) {
    const auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_atom_t protocols_ = 0, ping_ = 0;
  uint32_t serial_ = 0;
};
