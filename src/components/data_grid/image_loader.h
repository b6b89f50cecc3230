// The loads behind image cells: a web address is fetched with a GET (http and https only, a
// few redirects that never go to a less safe scheme, 20 s, the body cut off past 10 MiB) by a
// QNetworkAccessManager on the UI thread; a local file is read and every picture is decoded on
// the background executor, with limits on its bytes and its pixels. At most a few loads run at
// once; the others wait their turn. Results come back on the UI thread while the loader lives.
// Construct and call on the UI thread.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <string>

#include <QImage>
#include <QObject>

#include "components/data_grid/cell_image.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace tavoln::ui {

struct CellPicture {
  QImage image;
};

inline constexpr const char* kImageNotRegularFile = "Não é um arquivo comum";
// Decoded pictures are kept at most this large; bigger ones are scaled down when read.
inline constexpr int kPictureMaxWidth = 2000;
inline constexpr int kPictureMaxHeight = 320;
// Pictures whose header announces more pixels than this are not decoded at all.
inline constexpr long long kPictureMaxPixels = 64'000'000;

// Blocking: background threads only. The file at `path` when it is a regular file of at most
// kImageMaxBytes (never waits on a FIFO, never reads past the limit), decoded.
CellImageState read_picture_file(const std::string& path);
// Decodes the bytes of a picture (the format from its first bytes). Any thread.
CellImageState decode_picture(const std::string& bytes);

class ImageLoader : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxRunning = 4;
  using Done = std::function<void(const std::string& key, CellImageState state)>;

  // `done` runs on the UI thread for each finished load, unless the loader is gone.
  ImageLoader(Done done, QObject* parent = nullptr);
  ~ImageLoader() override;

  // Loads the picture a cell's key names; waits when kMaxRunning loads are running.
  void load(const std::string& key);
  int running() const { return running_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  void start_next();
  // `retried`: this is the one second try of a request whose connection closed unanswered.
  void fetch(const std::string& key, const std::string& address, bool retried = false);
  void finish(const std::string& key, CellImageState state);

  Done done_;
  QNetworkAccessManager* net_ = nullptr;  // made on the first web load
  std::deque<std::string> waiting_;
  int running_ = 0;
};

}  // namespace tavoln::ui
