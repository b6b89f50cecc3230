// OpenSSL initialised once for the whole process, with no cleanup at exit.
#include "platform/openssl_setup.h"

#include <openssl/crypto.h>

namespace tavoln::platform {

void init_openssl() {
  // Qt 6.4 starts its pool threads detached: the pools' waits (and QApplication's end) return
  // once a thread's last job has ended, while the thread itself may still be running its
  // exit, where OpenSSL frees the thread's state under its shared lock. The atexit cleanup
  // OpenSSL registers at its first initialisation frees that lock and the thread lists, so a
  // thread ending late crashed the exiting process. Only the first call decides, so this
  // comes before anything else uses OpenSSL; the memory goes with the process.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace tavoln::platform
