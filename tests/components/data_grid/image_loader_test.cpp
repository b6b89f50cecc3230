// Image cell loads against real files and a loopback HTTP server: FIFOs and devices are
// refused, sizes stop at the limit, decoding checks the announced pixels, redirects stop, and
// only a few loads run at once.
#include "components/data_grid/image_loader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include <QBuffer>
#include <QImage>
#include <QTest>

#include "support/labels.h"
#include "support/loopback.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

std::string png_bytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out.toStdString();
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
}

// One PNG chunk: length, type and data, and the CRC of type and data.
std::string png_chunk(const std::string& type_and_data) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(type_and_data.size() - 4));
  out += type_and_data;
  put_u32(out, static_cast<std::uint32_t>(
                   ::crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()),
                           static_cast<uInt>(type_and_data.size()))));
  return out;
}

// A PNG whose header announces a size, with an empty data chunk behind it.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string ihdr = "IHDR";
  put_u32(ihdr, w);
  put_u32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + png_chunk(ihdr) + png_chunk("IDAT") + png_chunk("IEND");
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string failure(const CellImageState& s) {
  const auto* f = std::get_if<ImageFailed>(&s);
  return f ? f->message : std::string("(not failed)");
}

TAVOLN_TEST_LABELS(ReadPictureFile, threads);

TEST(ReadPictureFile, RegularFilesOnlyUpToTheLimit) {
  const fs::path dir = test::fresh_temp_dir("image-files");
  const std::string png = png_bytes(30, 20);
  write_file(dir / "a.png", png);
  std::string padded = png;
  padded.resize(kImageMaxBytes, '\0');  // decoders stop at the image's end
  write_file(dir / "exact.png", padded);
  padded.push_back('\0');
  write_file(dir / "over.png", padded);
  write_file(dir / "empty.png", "");
  write_file(dir / "logo.svg",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
             "<rect width=\"40\" height=\"20\" fill=\"blue\"/></svg>");
  write_file(dir / "huge.png", png_header_only(20000, 20000));
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  const auto a = read_picture_file((dir / "a.png").string());
  ASSERT_TRUE(std::holds_alternative<ImageReady>(a)) << failure(a);
  EXPECT_EQ(std::get<ImageReady>(a).format, PictureFormat::Png);
  EXPECT_EQ(std::get<ImageReady>(a).picture->image.size(), QSize(30, 20));
  const auto exact = read_picture_file((dir / "exact.png").string());
  EXPECT_TRUE(std::holds_alternative<ImageReady>(exact)) << failure(exact);
  const auto svg = read_picture_file((dir / "logo.svg").string());
  ASSERT_TRUE(std::holds_alternative<ImageReady>(svg)) << failure(svg);
  EXPECT_EQ(std::get<ImageReady>(svg).format, PictureFormat::Svg);

  struct Case {
    const char* what;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"one byte over", (dir / "over.png").string(), image_too_large_text()},
      {"a FIFO, which must not block", (dir / "pipe").string(), kImageNotRegularFile},
      {"a device", "/dev/zero", kImageNotRegularFile},
      {"a folder", dir.string(), kImageNotRegularFile},
      {"empty", (dir / "empty.png").string(), kImageUnknownFormat},
      {"announces too many pixels", (dir / "huge.png").string(),
       "A imagem é grande demais para mostrar (20000×20000 pixels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure(read_picture_file(c.path)), c.message);
  }
  EXPECT_EQ(failure(read_picture_file((dir / "missing.png").string())),
            "O arquivo ou a pasta não existe");
}

TEST(DecodePicture, BrokenPicturesSayWhyInPortuguese) {
  const std::string png = png_bytes(30, 20);
  const std::string cut = png.substr(0, 40);  // the header, then nothing
  EXPECT_EQ(failure(decode_picture(cut)),
            "A imagem não pôde ser lida: os dados estão corrompidos ou incompletos");
}

TEST(DecodePicture, LargePicturesAreScaledDownWhenRead) {
  const auto wide = decode_picture(png_bytes(4000, 100));
  ASSERT_TRUE(std::holds_alternative<ImageReady>(wide)) << failure(wide);
  const QSize size = std::get<ImageReady>(wide).picture->image.size();
  EXPECT_LE(size.width(), kPictureMaxWidth);
  EXPECT_LE(size.height(), kPictureMaxHeight);
  EXPECT_EQ(size, QSize(2000, 50));
}

// A small HTTP server: each request's path picks the answer.
class PictureServer {
 public:
  PictureServer()
      : png_(png_bytes(12, 8)),
        release_(release_promise_.get_future().share()),
        server_([this](int fd, int) { serve(fd); }, 32) {}
  ~PictureServer() { release(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    return counts_[path];
  }
  int held() const { return held_.load(); }
  void release() {
    std::call_once(released_, [this] { release_promise_.set_value(); });
  }

 private:
  // Closing with unread bytes or before the client read the answer can reset the connection,
  // and the client then reports no answer at all: the answer is followed by a half close and
  // the client's end of the exchange.
  void serve(int fd) {
    respond(fd);
    ::shutdown(fd, SHUT_WR);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }

  void respond(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    {
      std::lock_guard lock(mutex_);
      ++counts_[path];
    }
    const auto send_all = [fd](const std::string& s) {
      std::size_t sent = 0;
      while (sent < s.size()) {
        const ssize_t n = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
      }
      return true;
    };
    if (path == "/ok.png" || path.starts_with("/hold/")) {
      if (path.starts_with("/hold/")) {
        ++held_;
        release_.wait();
      }
      send_all(
          "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
          "Content-Length: " +
          std::to_string(png_.size()) + "\r\n\r\n" + png_);
    } else if (path == "/loop") {
      send_all(
          "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n");
    } else if (path == "/to-ftp") {
      send_all(
          "HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x.png\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n");
    } else if (path == "/big-announced") {
      send_all("HTTP/1.1 200 OK\r\nContent-Length: 20000000\r\nConnection: close\r\n\r\n" + png_);
    } else if (path == "/big-streamed") {
      // No length: the body just keeps coming until the client hangs up.
      if (!send_all("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + png_)) return;
      const std::string zeros(1 << 16, '\0');
      for (std::size_t sent = 0; sent < 4 * kImageMaxBytes; sent += zeros.size()) {
        if (!send_all(zeros)) return;
      }
    } else {
      send_all("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
  }

  std::string png_;
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::atomic<int> held_{0};
  std::promise<void> release_promise_;
  std::shared_future<void> release_;
  std::once_flag released_;
  // Last: its thread serves with everything above, so that must be built first and go last.
  test::LoopbackServer server_;
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  ImageLoaderTest()
      : loader_([this](const std::string& key, CellImageState state) {
          results_[key] = std::move(state);
        }) {}
  const CellImageState& wait_for(const std::string& key) {
    [&] { TAVOLN_WAIT_UNTIL_MS(results_.contains(key), 30000); }();
    static const CellImageState none = ImageLoading{};
    return results_.contains(key) ? results_[key] : none;
  }
  PictureServer server_;
  std::map<std::string, CellImageState> results_;
  ImageLoader loader_;
};

TAVOLN_TEST_LABELS(ImageLoaderTest, threads);

TEST_F(ImageLoaderTest, WebPicturesAndTheirFailures) {
  const std::string ok = server_.url("/ok.png");
  loader_.load(ok);
  const auto& ready = wait_for(ok);
  ASSERT_TRUE(std::holds_alternative<ImageReady>(ready)) << failure(ready);
  EXPECT_EQ(std::get<ImageReady>(ready).picture->image.size(), QSize(12, 8));

  for (const char* path : {"/loop", "/to-ftp", "/big-announced", "/big-streamed", "/missing"})
    loader_.load(server_.url(path));
  EXPECT_EQ(failure(wait_for(server_.url("/loop"))),
            "O endereço da imagem redireciona vezes demais");
  // The loop is followed a few times, then given up: the first request, the redirects allowed
  // and the one past them.
  EXPECT_LE(server_.requests("/loop"), kImageMaxRedirects + 2);
  EXPECT_TRUE(std::holds_alternative<ImageFailed>(wait_for(server_.url("/to-ftp"))));
  EXPECT_EQ(failure(wait_for(server_.url("/big-announced"))), image_too_large_text());
  EXPECT_EQ(failure(wait_for(server_.url("/big-streamed"))), image_too_large_text());
  EXPECT_EQ(failure(wait_for(server_.url("/missing"))),
            "A imagem não foi encontrada no servidor (HTTP 404)");
}

TEST_F(ImageLoaderTest, ClosedPortSaysSoInPortuguese) {
  std::uint16_t port = 0;
  ::close(test::listen_loopback(port));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/a.png";
  loader_.load(url);
  EXPECT_EQ(failure(wait_for(url)), "O servidor da imagem recusou a conexão");
}

TEST_F(ImageLoaderTest, AConnectionClosedUnansweredIsTriedOnceMore) {
  // Each connection reads its request; the first `unanswered` close without a word.
  struct Closer {
    int unanswered;
    std::atomic<int> connections{0};
    test::LoopbackServer server;
    explicit Closer(int n)
        : unanswered(n), server([this](int fd, int number) {
            ++connections;
            char buf[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
              const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
              if (got <= 0) return;
              request.append(buf, static_cast<std::size_t>(got));
            }
            if (number < unanswered) return;
            const std::string answer =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
          }) {}
    std::string url() const {
      return "http://127.0.0.1:" + std::to_string(server.port()) + "/a.png";
    }
  };
  // Qt's manager tries once more on its own; ours covers a second silent close.
  Closer twice(2);
  loader_.load(twice.url());
  EXPECT_EQ(failure(wait_for(twice.url())), "A imagem não foi encontrada no servidor (HTTP 404)");

  // A server that never answers is given up on after a few tries, not asked forever.
  Closer always(1000);
  loader_.load(always.url());
  EXPECT_EQ(failure(wait_for(always.url())),
            "O servidor da imagem fechou a conexão antes de responder");
  EXPECT_GE(always.connections.load(), 2);
  EXPECT_LE(always.connections.load(), 4);
}

TEST_F(ImageLoaderTest, RefusedKeysAnswerWithoutTouchingAnything) {
  loader_.load("relativo/a.png");
  loader_.load("\\\\servidor\\a.png");
  EXPECT_TRUE(results_.empty());  // answered at the next turn, never inside the call
  EXPECT_EQ(failure(wait_for("relativo/a.png")), kImageNotAddress);
  EXPECT_EQ(failure(wait_for("\\\\servidor\\a.png")), kImageNetworkPath);
  EXPECT_EQ(loader_.running(), 0);
}

TEST_F(ImageLoaderTest, OnlyAFewLoadsRunAtOnce) {
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) keys.push_back(server_.url("/hold/" + std::to_string(i)));
  for (const auto& k : keys) loader_.load(k);
  EXPECT_EQ(loader_.running(), ImageLoader::kMaxRunning);
  EXPECT_EQ(loader_.waiting(), keys.size() - ImageLoader::kMaxRunning);
  TAVOLN_WAIT_UNTIL_MS(server_.held() == ImageLoader::kMaxRunning, 30000);
  EXPECT_TRUE(results_.empty());
  server_.release();
  for (const auto& k : keys) EXPECT_TRUE(std::holds_alternative<ImageReady>(wait_for(k))) << k;
  EXPECT_EQ(server_.held(), 10);
  EXPECT_EQ(loader_.running(), 0);
  EXPECT_EQ(loader_.waiting(), 0u);
}

TEST_F(ImageLoaderTest, ALoaderGoneDropsItsResults) {
  bool called = false;
  auto* loader = new ImageLoader([&](const std::string&, CellImageState) { called = true; });
  loader->load(server_.url("/ok.png"));
  loader->load("/dev/null");
  delete loader;
  // Whatever was in flight finishes on its own and finds nobody.
  const std::string marker = server_.url("/ok.png");
  loader_.load(marker);
  wait_for(marker);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavoln::ui
