/*
 * Loads the pictures of grid cells from files or the web and decodes them in jobs, with at most
 * kMaxRunning loads at a time. load queues a key and start_next takes it up; a refused source, a
 * file job and a web reply all end in finish, which frees the slot, reports the result and starts
 * the next load. File and web bytes go through the same decode_picture and the same size limit.
 * Failures travel as ImageFailed states, so the owner gets them through the same callback as
 * pictures. The decoding functions use no loader state, which lets them run in jobs.
 */
#include "components/data_grid/image_loader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QSvgRenderer>

#include "components/data_grid/network_reply_text.h"
#include "components/ui/jobs.h"
#include "db/base/message_patterns.h"
#include "db/base/text_case.h"
#include "platform/os_errors.h"

namespace tavoln::ui {
namespace {

std::string os_error(int err) { return db::capitalize_first(platform::os_error_text(err)); }

const char* qt_format(PictureFormat f) {
  switch (f) {
    case PictureFormat::Png: return "png";
    case PictureFormat::Jpeg: return "jpeg";
    case PictureFormat::Gif: return "gif";
    case PictureFormat::WebP: return "webp";
    case PictureFormat::Bmp: return "bmp";
    case PictureFormat::Tiff: return "tiff";
    case PictureFormat::Svg: return "svg";
  }
  return "";
}

// Shrinks to the picture limits and never enlarges. A very long strip one pixel high would scale
// to a height of 0, so both sides are kept at 1 or more.
QSize fitted(QSize size) {
  if (size.width() <= kPictureMaxWidth && size.height() <= kPictureMaxHeight) return size;
  return size.scaled(kPictureMaxWidth, kPictureMaxHeight, Qt::KeepAspectRatio).expandedTo({1, 1});
}

CellImageState too_many_pixels(QSize size) {
  return ImageFailed{fmt::format("A imagem é grande demais para mostrar ({}×{} pixels)",
                                 size.width(), size.height())};
}

// A null image becomes a failure here, so an ImageReady built by this function has pixels to draw.
CellImageState ready(PictureFormat format, QImage image) {
  if (image.isNull()) return ImageFailed{"A imagem não pôde ser lida"};
  auto picture = std::make_shared<CellPicture>();
  picture->image = std::move(image);
  return ImageReady{format, std::move(picture)};
}

CellImageState decode_svg(const QByteArray& data) {
  QSvgRenderer svg(data);
  if (!svg.isValid()) return ImageFailed{"A imagem não pôde ser lida"};
  QSize size = svg.defaultSize();
  // An SVG without a usable size of its own is drawn into a square.
  if (size.isEmpty()) size = QSize(kPictureMaxHeight, kPictureMaxHeight);
  size = fitted(size);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the drawing need not cover them all.
  image.fill(Qt::transparent);
  QPainter p(&image);
  svg.render(&p);
  // The painter has to let go of the image before the image is moved away.
  p.end();
  return ready(PictureFormat::Svg, std::move(image));
}

}  // namespace

// The format comes from the bytes themselves, not from a file name or a content type.
CellImageState decode_picture(const std::string& bytes) {
  const auto format = sniff_picture_format(bytes);
  if (!format) return ImageFailed{kImageUnknownFormat};
  // This wraps the bytes without copying them, so they must outlive the reader. They do, as
  // decoding ends before the function returns.
  const QByteArray data =
      QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (*format == PictureFormat::Svg) return decode_svg(data);
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, qt_format(*format));
  // Applies the orientation stored in the file. reader.size() is the size before that turn.
  reader.setAutoTransform(true);
  // The header's size is checked before any pixel is allocated; the reader's own allocation
  // limit catches a header that lies.
  reader.setAllocationLimit(static_cast<int>(kPictureMaxPixels * 4 / (1024 * 1024)));
  const QSize size = reader.size();
  if (size.isValid()) {
    // Multiplied as long long, because 70000 × 70000 does not fit in a 32-bit int.
    if (static_cast<long long>(size.width()) * size.height() > kPictureMaxPixels)
      return too_many_pixels(size);
    // Where the format can scale while decoding, the full-size picture is not built first.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(fitted(size));
  }
  QImage image = reader.read();
  if (image.isNull())
    return ImageFailed{db::with_cause(
        "A imagem não pôde ser lida",
        image_reader_error_text(reader.error(), reader.errorString().toStdString()))};
  // Still needed after the scaled read: some formats ignore the scaled size, and a picture turned
  // by its orientation has its sides swapped, so a fitted width may exceed the height limit.
  if (image.width() > kPictureMaxWidth || image.height() > kPictureMaxHeight)
    image = image.scaled(fitted(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return ready(*format, std::move(image));
}

CellImageState read_picture_file(const std::string& path) {
  // Non-blocking, so a FIFO or a device at the path never holds the thread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ImageFailed{os_error(errno)};
  // Closes the descriptor on every return below. It points at fd, which is declared earlier and so
  // outlives it.
  const auto close_fd =
      std::unique_ptr<const int, void (*)(const int*)>(&fd, [](const int* f) { ::close(*f); });
  struct stat st {};
  // Asks the open descriptor rather than the path, so the file checked is the file read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return ImageFailed{os_error(errno)};
  if (!S_ISREG(st.st_mode)) return ImageFailed{kImageNotRegularFile};
  if (static_cast<unsigned long long>(st.st_size) > kImageMaxBytes)
    return ImageFailed{image_too_large_text()};
  // Read one byte past the limit at most: a file that grew since is caught without reading it all.
  std::string bytes;
  bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kImageMaxBytes) + 1);
  char chunk[65536];
  while (bytes.size() <= kImageMaxBytes) {
    // With 10 bytes left to the limit this asks for 11. A file of exactly the limit passes, and
    // one more byte fails the check after the loop.
    const std::size_t want = std::min(sizeof chunk, kImageMaxBytes + 1 - bytes.size());
    const ssize_t n = ::read(fd, chunk, want);
    // A signal interrupted the read before any data came; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ImageFailed{os_error(errno)};
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  if (bytes.size() > kImageMaxBytes) return ImageFailed{image_too_large_text()};
  return decode_picture(bytes);
}

ImageLoader::ImageLoader(Done done, QObject* parent) : QObject(parent), done_(std::move(done)) {}

ImageLoader::~ImageLoader() {
  // Replies torn down with the manager must find nobody to tell and nothing more to start.
  done_ = nullptr;
  waiting_.clear();
  // Deleted here and not left to the QObject base, because handlers that run during the teardown
  // still use this object's members.
  delete net_;
  net_ = nullptr;
}

// Keys are served in the order they came. A key queued twice is loaded twice.
void ImageLoader::load(const std::string& key) {
  waiting_.push_back(key);
  start_next();
}

void ImageLoader::start_next() {
  while (running_ < kMaxRunning && !waiting_.empty()) {
    const std::string key = std::move(waiting_.front());
    waiting_.pop_front();
    // The slot is taken before the load starts. Each branch below has to reach finish exactly
    // once, or the slot would stay occupied.
    ++running_;
    const auto source = image_source(key);
    if (!source) {
      // Answered at the next turn, like every other load, never inside the caller's paint.
      post_to_ui(this,
                 [this, key, message = source.error()] { finish(key, ImageFailed{message}); });
    } else if (source->web) {
      fetch(key, source->target);
    } else {
      run_job(
          this, [path = source->target] { return read_picture_file(path); },
          [this, key](CellImageState state) { finish(key, std::move(state)); });
    }
  }
}

// A retry runs in the slot of the first attempt, since finish is not called in between.
void ImageLoader::fetch(const std::string& key, const std::string& address, bool retried) {
  if (!net_) net_ = new QNetworkAccessManager(this);
  QNetworkRequest request(QUrl(QString::fromStdString(address)));
  // Redirects stay on http/https and never go from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kImageMaxRedirects);
  request.setTransferTimeout(kImageTimeoutMs);
  QNetworkReply* reply = net_->get(request);
  // Qt holds back further network data while 1 MiB waits unread, so take has to keep draining the
  // reply.
  reply->setReadBufferSize(1 << 20);
  struct Body {
    std::string bytes;
    bool too_large = false;
  };
  // Shared by the handlers below, which run after fetch has returned.
  auto body = std::make_shared<Body>();
  const auto take = [reply, body] {
    while (!body->too_large && reply->bytesAvailable() > 0) {
      // Asks for one byte past the limit at most, which is enough to tell that the body is too
      // large.
      const QByteArray chunk =
          reply->read(static_cast<qint64>(kImageMaxBytes + 1 - body->bytes.size()));
      if (chunk.isEmpty()) break;
      body->bytes.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      if (body->bytes.size() > kImageMaxBytes) {
        // Set before abort(), which emits finished at once: the handler then reports the size and
        // not a cancelled request.
        body->too_large = true;
        reply->abort();
      }
    }
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, body] {
    bool ok = false;
    const qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect = status >= 300 && status < 400;
    // Refuses a large body by its announced length. The length may be missing or wrong, so take
    // counts the bytes as well. A redirect's own body is not the picture, so its length is
    // ignored.
    if (ok && !redirect && length > static_cast<qlonglong>(kImageMaxBytes)) {
      body->too_large = true;
      // Not from inside the reply's own signal: the reply is still being set up.
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
  });
  connect(reply, &QNetworkReply::readyRead, this, take);
  connect(reply, &QNetworkReply::finished, this, [this, reply, body, key, address, retried, take] {
    // Deleted later, because the reply is still emitting this signal.
    reply->deleteLater();
    // A connection that closes before any answer (the server's idle close, or one the manager
    // reused while another reply on it was aborted) says nothing about the picture: a GET is
    // safe to send once more.
    if (!retried && reply->error() == QNetworkReply::RemoteHostClosedError &&
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
        body->bytes.empty())
      return fetch(key, address, true);
    // Picks up bytes that no readyRead has delivered yet. This can still push the body over the
    // limit, so too_large is checked after it.
    if (!body->too_large && reply->error() == QNetworkReply::NoError) take();
    // Comes before the general error check, because an aborted reply carries an error too.
    if (body->too_large) return finish(key, ImageFailed{image_too_large_text()});
    if (reply->error() != QNetworkReply::NoError)
      return finish(key, ImageFailed{network_reply_error_text(reply->error(),
                                                              reply->errorString().toStdString())});
    run_job(
        this, [bytes = std::move(body->bytes)] { return decode_picture(bytes); },
        [this, key](CellImageState state) { finish(key, std::move(state)); });
  });
}

void ImageLoader::finish(const std::string& key, CellImageState state) {
  // The slot is freed before done_ runs, so a load() made from the callback can start at once.
  --running_;
  // done_ is cleared by the destructor, and from then on nothing is reported or started.
  if (!done_) return;
  done_(key, std::move(state));
  start_next();
}

}  // namespace tavoln::ui
