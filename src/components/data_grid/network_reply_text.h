// A failed picture download (QNetworkReply) as the Portuguese line the grid shows in the cell.
// Called by the ImageLoader when a reply finishes with an error. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <QNetworkReply>

namespace tavoln::ui {

// The Portuguese text for `code`; Qt's own English text (`qt_text`) follows after ": " only
// where the code alone says too little (TLS failures, unknown errors).
std::string network_reply_error_text(QNetworkReply::NetworkError code, std::string_view qt_text);

}  // namespace tavoln::ui
