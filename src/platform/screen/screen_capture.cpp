#include "platform/screen/screen_capture.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSysInfo>
#include <cstdlib>
#include <cstring>

namespace Screen {

namespace {

// Through Qt's screens, which costs the X server's answers to four requests.
QImage GrabFromScreens(const QRect& area) {
  QImage picture(area.size(), QImage::Format_RGB32);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  // An area across two screens takes its part from each.
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect part = area.intersected(s->geometry());
    if (part.isEmpty()) continue;
    const QPoint local = part.topLeft() - s->geometry().topLeft();
    const QPixmap grab = s->grabWindow(0, local.x(), local.y(), part.width(), part.height());
    if (!grab.isNull()) {
      painter.drawPixmap(QRect(part.topLeft() - area.topLeft(), part.size()), grab);
    }
  }
  return picture;
}

bool IsRgb32(const xcb_setup_t* setup, const xcb_screen_t* root) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
      QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
    return false;
  }
  bool packed = false;
  const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
  for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i) {
    if (formats[i].depth == root->root_depth) packed = formats[i].bits_per_pixel == 32;
  }
  for (auto d = xcb_screen_allowed_depths_iterator(root); packed && d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != root->root_visual) continue;
      return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
             v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    }
  }
  return false;
}

// The X connection's one root window, when it holds area pixel for pixel in
// Qt's 32-bit layout; none where Qt's screens must be asked.
const xcb_screen_t* RootHolding(xcb_connection_t* x, const QRect& area) {
  for (const QScreen* s : QGuiApplication::screens()) {
    if (s->devicePixelRatio() != 1.0) return nullptr;
  }
  const xcb_setup_t* setup = xcb_get_setup(x);
  if (xcb_setup_roots_length(setup) != 1) return nullptr;
  const xcb_screen_t* root = xcb_setup_roots_iterator(setup).data;
  if (!QRect(0, 0, root->width_in_pixels, root->height_in_pixels).contains(area)) return nullptr;
  return IsRgb32(setup, root) ? root : nullptr;
}

}  // namespace

QImage CaptureArea(const QRect& area) { return PendingCapture(area).Take(); }

PendingCapture::PendingCapture(const QRect& area) : area_(area) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* x = x11 ? x11->connection() : nullptr;  // offscreen: none
  const xcb_screen_t* root = x && !area.isEmpty() ? RootHolding(x, area) : nullptr;
  if (root == nullptr) return;
  x_ = x;
  const auto x0 = static_cast<int16_t>(area.x()), y0 = static_cast<int16_t>(area.y());
  const auto w = static_cast<uint16_t>(area.width()), h = static_cast<uint16_t>(area.height());
  request_ = xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, x0, y0, w, h, ~0u).sequence;
  xcb_flush(x_);
}

PendingCapture::~PendingCapture() {
  if (x_ != nullptr) xcb_discard_reply(x_, request_);
}

QImage PendingCapture::Take() {
  if (x_ == nullptr) return GrabFromScreens(area_);
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(x_, {request_}, &error);
  std::free(error);  // refused (the root shrank since it was asked): Qt's screens answer
  x_ = nullptr;
  const int w = area_.width(), h = area_.height();
  if (reply == nullptr || xcb_get_image_data_length(reply) != 4 * w * h) {
    std::free(reply);
    return GrabFromScreens(area_);
  }
  QImage picture(w, h, QImage::Format_RGB32);
  std::memcpy(picture.bits(), xcb_get_image_data(reply), 4 * static_cast<size_t>(w) * h);
  std::free(reply);
  // The byte above blue, green and red is the server's to fill; Qt's format wants it full.
  auto* pixel = reinterpret_cast<uint32_t*>(picture.bits());
  for (qsizetype i = 0; i < picture.sizeInBytes() / 4; ++i) pixel[i] |= 0xff000000u;
  return picture;
}

}  // namespace Screen
