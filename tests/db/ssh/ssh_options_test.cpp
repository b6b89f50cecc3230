// Tunnel options read from the stored SSH settings.
#include "db/ssh/ssh_options.h"

#include <gtest/gtest.h>

#include "db/base/target.h"

namespace tavoln::db {
namespace {

TEST(SshTunnelOptionsFromConfig, CopiesEveryFieldTheTunnelReads) {
  SshConfig c;
  c.host = "ssh.example";
  c.port = 2222;
  c.user = "ana";
  c.keepalive_secs = 0;
  c.auth = SshKeyFile{"/home/ana/.ssh/id.ppk"};
  c.bastion = SshBastion{"jump.example", 22, "  "};
  SshTunnelOptions o = ssh_tunnel_options(c);
  EXPECT_EQ(o.host, "ssh.example");
  EXPECT_EQ(o.port, 2222);
  EXPECT_EQ(o.user, "ana");
  EXPECT_EQ(o.keepalive_secs, 0u);
  EXPECT_EQ(o.auth.method, SshLoginMethod::KeyFile);
  EXPECT_EQ(o.auth.key_path, "/home/ana/.ssh/id.ppk");
  ASSERT_TRUE(o.bastion);
  EXPECT_EQ(o.bastion->host, "jump.example");
  EXPECT_EQ(o.bastion->user, "  ");  // kept as typed; blank means the SSH user at login

  c.auth = SshPassword{};
  c.bastion.reset();
  EXPECT_EQ(ssh_tunnel_options(c).auth.method, SshLoginMethod::Password);
  EXPECT_FALSE(ssh_tunnel_options(c).bastion);
  c.auth = SshAgent{};
  EXPECT_EQ(ssh_tunnel_options(c).auth.method, SshLoginMethod::Agent);
}

}  // namespace
}  // namespace tavoln::db
