// Texts someone else wrote that a view must show exactly as they are: markup that would load
// a file or blow a panel up, entities, a link, bold, bidirectional controls. With a watch
// that tells whether a file was opened and a paint device that records the texts drawn.
// For the widget tests; GUI thread only.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QWidget>

namespace tavoln::test {

struct HostileText {
  const char* name;
  std::string text;
};

// One text per kind of markup; `image` names a real file, which none may open. Each is short
// enough for a PostgreSQL name (63 bytes) when `image` is.
inline std::vector<HostileText> hostile_texts(const std::string& image) {
  return {
      {"image", "<img src=\"" + image + "\">"},
      {"wide_image", "<img width=20000 src=\"" + image + "\">"},
      {"big_font", "<span style=\"font-size:400px\">x</span>"},
      {"bold", "<b>negrito</b> e resto"},
      {"link", "<a href=\"https://127.0.0.1/\">clique</a>"},
      {"entities", "a &amp; b &lt;c&gt; &nbsp;"},
      {"bidi", "invoice\u202Egpj.exe \u2066x\u2069\u200E\u200F\u061C"},
  };
}

// A small PNG in a temporary folder of its own (a short path, so the texts naming it stay
// short), removed with the folder at the end.
class HostileImage {
 public:
  HostileImage() {
    char folder[] = "/tmp/tvp-XXXXXX";
    if (mkdtemp(folder)) folder_ = folder;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(QString::fromStdString(path().string()), "PNG");
  }
  ~HostileImage() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  HostileImage(const HostileImage&) = delete;
  HostileImage& operator=(const HostileImage&) = delete;
  std::filesystem::path path() const { return folder_ / "i.png"; }
  std::vector<HostileText> texts() const { return hostile_texts(path().string()); }

 private:
  std::filesystem::path folder_;
};

// Tells whether anyone opened or read a file after the watch began (inotify).
class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& path)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool valid() const { return fd_ >= 0; }
  // Whether an open or read was reported since the watch began.
  bool opened() {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    while (read(fd_, buffer.data(), buffer.size()) > 0) seen_ = true;
    return seen_;
  }

 private:
  int fd_;
  bool seen_ = false;
};

// A paint device that keeps the text of every text item drawn on it and draws nothing else.
class TextCapture : public QPaintDevice {
 public:
  explicit TextCapture(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<QString>& texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmNumColors: return 0x7fffffff;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return 1 * QPaintDevice::devicePixelRatioFScale();
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override {
      texts.push_back(item.text());
    }
    Type type() const override { return User; }
    std::vector<QString> texts;
  };
  QSize size_;
  mutable Engine engine_;
};

// The texts `widget` and its children draw, in painting order.
inline std::vector<QString> drawn_texts(QWidget* widget) {
  TextCapture device(widget->size());
  widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
  return device.texts();
}

// Whether one drawn text item holds `text` (a drawn line may be split into several items).
inline bool drawn_contains(const std::vector<QString>& texts, const QString& text) {
  for (const QString& t : texts)
    if (t.contains(text)) return true;
  return false;
}

// Whether one drawn text is `whole` or its start cut with "…".
inline bool drawn_whole_or_cut(const std::vector<QString>& texts, const QString& whole) {
  for (const QString& t : texts) {
    if (t == whole) return true;
    if (t.endsWith(QChar(0x2026)) && t.size() > 1 && whole.startsWith(t.chopped(1))) return true;
  }
  return false;
}

// The drawn texts one per line, for a failure's message.
inline std::string joined(const std::vector<QString>& texts) {
  std::string out;
  for (const QString& t : texts) out += t.toStdString() + "\n";
  return out;
}

}  // namespace tavoln::test
