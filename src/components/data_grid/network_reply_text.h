// A failed picture download (QNetworkReply) or decode (QImageReader) as the Portuguese the grid
// shows in the cell. Called by the ImageLoader. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <QImageReader>
#include <QNetworkReply>

namespace tavoln::ui {

// The Portuguese text for `code`; Qt's own English text (`qt_text`) follows after ": " only
// where the code alone says too little (TLS failures, unknown errors).
std::string network_reply_error_text(QNetworkReply::NetworkError code, std::string_view qt_text);

// The cause (lower-case, after "A imagem não pôde ser lida: ") for a reader's error code; Qt's
// text follows only for an error Qt does not classify.
std::string image_reader_error_text(QImageReader::ImageReaderError code, std::string_view qt_text);

}  // namespace tavoln::ui
