// Database containers through the Docker command line: the two runs of a scan and their
// failures, image recognition, port bindings, credentials from the environment and the
// command line, the order of the list and the targets built from a container.
#include "screens/home/docker_discovery.h"

#include <gtest/gtest.h>

#include "support/docker_stub.h"
#include "support/scoped_env.h"

namespace tavoln::ui {
namespace {

using test::DockerStub;

// Names the stubs after the running test. current_test_info() is null outside a test, so this
// cannot initialise anything at namespace scope.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// EXPECT rather than ASSERT, as a fatal assertion needs a function returning void. On bad text the
// test is marked as failed and an empty value is returned, so the result is not dereferenced
// without a value.
JsonValue json(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : JsonValue{};
}

// The -a brings the stopped containers too, --no-trunc keeps the ids whole for inspect, and the
// format prints one id per line.
const std::vector<std::string> kPs = {"ps", "-a", "--no-trunc", "--format", "{{.ID}}"};

TEST(DockerDiscovery, ScansWithOnePsAndOneInspectOfEveryId) {
  DockerStub stub(test_name());
  stub.out("ps", test::golden("docker/ps.out"));
  stub.out("inspect", test::golden("docker/inspect.json"));
  // The stub's folder comes first, so the plain name docker resolves to the stub even where a real
  // one is installed in /usr/bin.
  test::ScopedEnv path("PATH", stub.dir().string() + ":/usr/bin:/bin");
  DockerScanResult scan = list_docker_containers();
  ASSERT_EQ(scan.kind, DockerScanResult::Kind::Found) << scan.message;

  // The ids go to inspect in full and all in one run. The nginx one is among them, since ps is
  // asked for ids alone and the image is known after inspect.
  const std::vector<std::string> inspect = {
      "inspect",
      "9f1c2a7e4b5d60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9",
      "3b2a19e8d7c6b5a49382716051f4e3d2c1b0a9f8e7d6c5b4a39281706f5e4d3c",
      "5e4d3c2b1a09f8e7d6c5b4a3928170615f4e3d2c1b0a9f8e7d6c5b4a39281706",
      "7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d9e8f7a6b",
      "1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c0d"};
  EXPECT_EQ(stub.runs(), (std::vector<std::vector<std::string>>{kPs, inspect}));

  // Running first, then by name; the nginx container is left out.
  const std::vector<DockerContainer> expected = {
      {"7a6b5c4d3e2f", "cache", "redis:7", "", "cache-pw", "", std::nullopt, true,
       DockerEngine::Redis},
      {"5e4d3c2b1a09", "legado-mysql", "mysql:8.0.36", "root", "root123", "",
       DockerBinding{"127.0.0.1", 3307}, true, DockerEngine::Mysql},
      {"9f1c2a7e4b5d", "loja-db", "docker.io/library/postgres:16-alpine", "loja",
       "s3gr3d0=com=iguais", "loja", DockerBinding{"localhost", 5433}, true,
       DockerEngine::Postgres},
      {"3b2a19e8d7c6", "blog-mariadb", "mariadb:11.4", "blog", "blogpass", "blog",
       DockerBinding{"localhost", 13306}, false, DockerEngine::Mariadb},
  };
  // The loop indexes both lists, so a different size has to stop the test first.
  ASSERT_EQ(scan.containers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(scan.containers[i], expected[i]) << i;
}

// A scan that stops after ps must not start inspect; runs tells 1 from 2. Found with an empty list
// is a normal result and is kept apart from Failed.
TEST(DockerDiscovery, ScanOutcomes) {
  struct Case {
    const char* what;
    std::string ps_out;
    int ps_rc;
    std::string inspect_out;
    int inspect_rc;
    DockerScanResult::Kind kind;
    std::string message;  // Failed: the exact text, or its start when it ends in ": "
    std::size_t runs;
  };
  const std::string id = "abc0123456789def\n";
  const std::string nginx = R"([{"Id":"abc0123456789def","Config":{"Image":"nginx:1.25"}}])";
  const Case cases[] = {
      {"no containers: inspect not run", " \n\n", 0, "", 0, DockerScanResult::Kind::Found, "", 1},
      {"only other images", id, 0, nginx, 0, DockerScanResult::Kind::Found, "", 2},
      {"ps fails", "", 1, "", 0, DockerScanResult::Kind::Failed, "o comando docker falhou", 1},
      {"inspect fails", id, 0, "", 1, DockerScanResult::Kind::Failed, "o comando docker falhou", 2},
      {"inspect not JSON", id, 0, "Error: no such object", 0, DockerScanResult::Kind::Failed,
       "Resposta inesperada do docker inspect: esperava-se um valor na linha 1, coluna 1", 2},
      {"inspect empty", id, 0, "", 0, DockerScanResult::Kind::Failed,
       "Resposta inesperada do docker inspect: o arquivo acaba no meio de um valor na linha 1, "
       "coluna 0",
       2},
      {"inspect an object", id, 0, R"({"Config":{"Env":["POSTGRES_PASSWORD=x"]}})", 0,
       DockerScanResult::Kind::Failed,
       "Resposta inesperada do docker inspect: esperava-se uma lista e veio um objeto na linha 1, "
       "coluna 42",
       2},
      {"text after the array", id, 0, nginx + "\n  \n]", 0, DockerScanResult::Kind::Failed,
       "Resposta inesperada do docker inspect: há mais texto depois do fim do JSON na linha 3, "
       "coluna 1",
       2},
      {"white space after the array", id, 0, nginx + " \n\t\n", 0, DockerScanResult::Kind::Found,
       "", 2},
      {"output not UTF-8 reads as nothing", "\xff\xfe", 0, "", 0, DockerScanResult::Kind::Found, "",
       1},
  };
  for (const Case& c : cases) {
    // A new stub per row, so that runs() counts the starts of this row alone.
    DockerStub stub(test_name());
    stub.out("ps", c.ps_out);
    stub.exit_code("ps", c.ps_rc);
    stub.out("inspect", c.inspect_out);
    stub.exit_code("inspect", c.inspect_rc);
    DockerScanResult scan = list_docker_containers({.program = stub.program()});
    EXPECT_EQ(scan.kind, c.kind) << c.what;
    EXPECT_EQ(scan.message, c.message) << c.what;
    EXPECT_TRUE(scan.containers.empty()) << c.what;
    EXPECT_EQ(stub.runs().size(), c.runs) << c.what;
  }
}

TEST(DockerDiscovery, InspectParseErrorsNeverQuoteTheOutput) {
  // Container environments hold passwords: the message gives the kind and place only.
  const std::string outputs[] = {
      R"([{"Config":{"Env":["POSTGRES_PASSWORD=segredo-vazado\q"]}}])",
      R"([{"Config":{"Env":["POSTGRES_PASSWORD=segredo-vazado" "x"]}}])",
      R"("POSTGRES_PASSWORD=segredo-vazado")",
      "[{\"Config\":{\"Env\":[\"POSTGRES_PASSWORD=segredo-vazado\n\"]}}]",
      R"([{"Config":{"Env":["POSTGRES_PASSWORD=segredo-vazado"]}}] segredo-vazado)",
  };
  // The outputs break in different places around the password: an unknown escape inside its
  // string, a second string with no comma before it, a bare string instead of a list, a raw line
  // break in the string, and text after the array. A message that echoed the text near the error
  // would show it.
  for (const std::string& out : outputs) {
    DockerStub stub(test_name());
    stub.out("ps", "abc\n");
    stub.out("inspect", out);
    DockerScanResult scan = list_docker_containers({.program = stub.program()});
    EXPECT_EQ(scan.kind, DockerScanResult::Kind::Failed) << out;
    EXPECT_TRUE(scan.message.starts_with(kInspectErrorPrefix)) << scan.message;
    EXPECT_EQ(scan.message.find("segredo"), std::string::npos) << scan.message;
    // Leaving the text out must not cost the position, which is what remains for finding the
    // error.
    EXPECT_NE(scan.message.find(" na linha "), std::string::npos) << scan.message;
  }
}

TEST(DockerDiscovery, ToolFailuresBecomeTheScanResult) {
  DockerStub stub(test_name());
  // With the program deleted and PATH reduced to this folder, the lookup finds nothing even on a
  // machine that has Docker. Adding /usr/bin, as in the scan test, could find a real one.
  std::filesystem::remove(stub.program());
  {
    test::ScopedEnv path("PATH", stub.dir().string());
    EXPECT_EQ(list_docker_containers(),
              (DockerScanResult{DockerScanResult::Kind::NotInstalled, "", {}}));
  }
  // A stopped engine keeps its socket; without one the scan says there is no engine at all.
  DockerStub daemon(test_name() + "-daemon");
  // The error text names a path inside the stub's folder, so the test decides whether the socket
  // is there. Both rounds get the same output and exit code, and the file's presence alone changes
  // the last field. An ordinary file is enough for that.
  const std::string socket = (daemon.dir() / "docker.sock").string();
  daemon.err("ps", "Cannot connect to the Docker daemon at unix://" + socket + ".\n");
  daemon.exit_code("ps", 1);
  for (bool socket_there : {true, false}) {
    if (socket_there) test::write_file(socket, "");
    else std::filesystem::remove(socket);
    EXPECT_EQ(
        list_docker_containers({.program = daemon.program()}),
        (DockerScanResult{DockerScanResult::Kind::Failed,
                          "O Docker não está rodando (inicie o serviço docker ou o Docker Desktop)",
                          {},
                          !socket_there}));
  }
  DockerStub hung(test_name() + "-hung");
  hung.out("ps", "abc\n");
  // ps answers and inspect hangs, so the limit has to cover the second run too. The 200 ms passed
  // below keep the wait short.
  hung.hang("inspect");
  EXPECT_EQ(
      list_docker_containers({.program = hung.program(), .limit = std::chrono::milliseconds(200)}),
      (DockerScanResult{
          DockerScanResult::Kind::Failed, std::string(platform::kDockerTimeoutMessage), {}}));
}

// The digest after "@" and the tag are cut, the last path part is taken, case is ignored, and the
// rest must equal a known name. So "registry.example.com:5000/team/PostGIS/POSTGIS:3.4@sha256:abc"
// gives "postgis"; the colon before 5000 does not start a tag. "postgres/other" fails for its last
// part, and "postgres-exporter" because a known beginning is not enough.
TEST(DockerDiscovery, ImageRecognition) {
  struct Case {
    const char* image;
    std::optional<DockerEngine> engine;
  };
  const Case cases[] = {
      {"postgres", DockerEngine::Postgres},
      {"docker.io/library/postgres:16-alpine", DockerEngine::Postgres},
      {"registry.example.com:5000/team/PostGIS/POSTGIS:3.4@sha256:abc", DockerEngine::Postgres},
      {"timescale/timescaledb-ha:pg16", DockerEngine::Postgres},
      {"bitnami/postgresql-repmgr", DockerEngine::Postgres},
      {"pgvector/pgvector@sha256:0123", DockerEngine::Postgres},
      {"percona/percona-server:8.0", DockerEngine::Mysql},
      {"mysql/mysql-server:8.0", DockerEngine::Mysql},
      {"MariaDB:11", DockerEngine::Mariadb},
      {"bitnami/mariadb-galera", DockerEngine::Mariadb},
      {"redis/redis-stack-server:latest", DockerEngine::Redis},
      {"valkey/valkey:8", DockerEngine::Redis},
      {"eqalpha/keydb", DockerEngine::Redis},
      {"docker.dragonflydb.io/dragonflydb/dragonfly", DockerEngine::Redis},
      {"postgres-exporter:1", std::nullopt},
      {"postgres/other", std::nullopt},
      {"mongo:7", std::nullopt},
      {"nginx", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(docker_image_engine(c.image), c.engine) << c.image;
}

TEST(DockerDiscovery, PortBindings) {
  struct Case {
    const char* bindings;
    std::optional<DockerBinding> binding;
  };
  // In the long row null and 5 are no objects, 5432 is a number and not a text, and the empty,
  // signed, mixed and too large texts give no port, so the entry with host "h" and port 7 is the
  // first that fits. One leading plus is accepted, and so is "0", unlike in the connection form.
  const Case cases[] = {
      {R"([{"HostIp":"0.0.0.0","HostPort":"5433"},{"HostIp":"::","HostPort":"5433"}])",
       DockerBinding{"localhost", 5433}},
      {R"([{"HostIp":"[::]","HostPort":"1"}])", DockerBinding{"localhost", 1}},
      {R"([{"HostIp":"","HostPort":"15432"}])", DockerBinding{"localhost", 15432}},
      {R"([{"HostPort":"15432"}])", DockerBinding{"localhost", 15432}},
      {R"([{"HostIp":7,"HostPort":"15432"}])", DockerBinding{"localhost", 15432}},
      {R"([{"HostIp":"127.0.0.1","HostPort":"3307"}])", DockerBinding{"127.0.0.1", 3307}},
      {R"([{"HostIp":"::1","HostPort":"+65535"}])", DockerBinding{"::1", 65535}},
      {R"([{"HostIp":"10.0.0.2","HostPort":"0"}])", DockerBinding{"10.0.0.2", 0}},
      {R"([null, 5, {"HostPort":5432}, {"HostPort":""}, {"HostPort":"65536"}, {"HostPort":"++1"},
           {"HostPort":"-1"}, {"HostPort":"12a"}, {"HostPort":"99999999999999999999"}, {"HostIp":"h","HostPort":"7"}])",
       DockerBinding{"h", 7}},
      {R"([{"HostPort":"+"}])", std::nullopt},
      {"[]", std::nullopt},
  };
  // The parsed value is a temporary, but it lives until the end of the full expression, so its
  // items last through the call.
  for (const Case& c : cases)
    EXPECT_EQ(docker_port_binding(json(c.bindings).items), c.binding) << c.bindings;
}

// Postgres falls back to the user postgres, and its database to the user. MySQL and MariaDB take
// the application user when its password is there too, otherwise root. For Redis the environment
// beats the command line, where the first --requirepass counts.
TEST(DockerDiscovery, OneContainer) {
  struct Case {
    const char* what;
    const char* element;
    std::optional<DockerContainer> container;
  };
  // POSTGRES_USER=ana without a database gives ana for both. POSTGRES_DB beats the bitnami name,
  // and the first of a repeated key wins. A --requirepass at the end has no value after it and
  // gives an empty password, not a read past the list. The id "//23456789abcdef" is cut to 12
  // characters before the slashes go, so the name keeps 10. Port 33060 is not the 3306 looked for,
  // so it gives no binding.
  const Case cases[] = {
      {"postgres without environment",
       R"({"Id":"0123456789abcdef","Name":"/pg","Config":{"Image":"postgres"}})",
       DockerContainer{"0123456789ab", "pg", "postgres", "postgres", "", "postgres", std::nullopt,
                       false, DockerEngine::Postgres}},
      {"postgres user without database",
       R"({"Name":"pg","Config":{"Image":"postgres","Env":["POSTGRES_USER=ana","POSTGRES_PASSWORD="]}})",
       DockerContainer{"", "pg", "postgres", "ana", "", "ana", std::nullopt, false,
                       DockerEngine::Postgres}},
      {"bitnami postgresql names",
       R"({"Name":"pg","Config":{"Image":"bitnami/postgresql:16","Env":["POSTGRESQL_USERNAME=bit","POSTGRESQL_PASSWORD=pw","POSTGRESQL_DATABASE=app","POSTGRES_DB=vence"]}})",
       DockerContainer{"", "pg", "bitnami/postgresql:16", "bit", "pw", "vence", std::nullopt, false,
                       DockerEngine::Postgres}},
      {"first of a repeated key, odd elements skipped",
       R"({"Name":"pg","Config":{"Image":"postgres","Env":[5,"SEMIGUAL","POSTGRES_USER=um","POSTGRES_USER=dois"]}})",
       DockerContainer{"", "pg", "postgres", "um", "", "um", std::nullopt, false,
                       DockerEngine::Postgres}},
      {"mysql with only the root password",
       R"({"Name":"m","Config":{"Image":"mysql:8.4","Env":["MYSQL_ROOT_PASSWORD=r"]}})",
       DockerContainer{"", "m", "mysql:8.4", "root", "r", "", std::nullopt, false,
                       DockerEngine::Mysql}},
      {"mysql user without its password",
       R"({"Name":"m","Config":{"Image":"mysql","Env":["MYSQL_USER=app"]}})",
       DockerContainer{"", "m", "mysql", "root", "", "", std::nullopt, false, DockerEngine::Mysql}},
      {"mariadb application user",
       R"({"Name":"m","Config":{"Image":"mariadb","Env":["MARIADB_USER=u","MARIADB_PASSWORD=p","MARIADB_ROOT_PASSWORD=r","MARIADB_DATABASE=d"]}})",
       DockerContainer{"", "m", "mariadb", "u", "p", "d", std::nullopt, false,
                       DockerEngine::Mariadb}},
      {"mysql user with a mariadb password",
       R"({"Name":"m","Config":{"Image":"mariadb","Env":["MYSQL_USER=u","MARIADB_PASSWORD=p","MYSQL_DATABASE=d1","MARIADB_DATABASE=d2"]}})",
       DockerContainer{"", "m", "mariadb", "u", "p", "d1", std::nullopt, false,
                       DockerEngine::Mariadb}},
      {"redis requirepass on the command line",
       R"({"Name":"r","Config":{"Image":"redis","Cmd":["redis-server",1,"--requirepass","pw","--requirepass","outra"]}})",
       DockerContainer{"", "r", "redis", "", "pw", "", std::nullopt, false, DockerEngine::Redis}},
      {"redis environment wins",
       R"({"Name":"r","Config":{"Image":"redis","Env":["REDIS_PASSWORD=env"],"Cmd":["--requirepass","cmd"]}})",
       DockerContainer{"", "r", "redis", "", "env", "", std::nullopt, false, DockerEngine::Redis}},
      {"redis requirepass last",
       R"({"Name":"r","Config":{"Image":"redis","Cmd":["redis-server","--requirepass"]}})",
       DockerContainer{"", "r", "redis", "", "", "", std::nullopt, false, DockerEngine::Redis}},
      {"no name: the short id, slashes cut",
       R"({"Id":"//23456789abcdef","State":{"Running":true},"Config":{"Image":"redis"}})",
       DockerContainer{"//23456789ab", "23456789ab", "redis", "", "", "", std::nullopt, true,
                       DockerEngine::Redis}},
      {"Running not a boolean",
       R"({"Name":"r","State":{"Running":"true"},"Config":{"Image":"redis"}})",
       DockerContainer{"", "r", "redis", "", "", "", std::nullopt, false, DockerEngine::Redis}},
      {"Ports null, PortBindings used",
       R"({"Name":"p","Config":{"Image":"postgres"},"NetworkSettings":{"Ports":{"5432/tcp":null}},"HostConfig":{"PortBindings":{"5432/tcp":[{"HostIp":"","HostPort":"15432"}]}}})",
       DockerContainer{"", "p", "postgres", "postgres", "", "postgres",
                       DockerBinding{"localhost", 15432}, false, DockerEngine::Postgres}},
      {"other container port is not the engine's",
       R"({"Name":"m","Config":{"Image":"mysql"},"NetworkSettings":{"Ports":{"33060/tcp":[{"HostPort":"33060"}]}}})",
       DockerContainer{"", "m", "mysql", "root", "", "", std::nullopt, false, DockerEngine::Mysql}},
      {"image not a string", R"({"Name":"x","Config":{"Image":5}})", std::nullopt},
      {"no Config", R"({"Name":"x","Image":"postgres"})", std::nullopt},
      {"not an object", R"(["postgres"])", std::nullopt},
      {"member names are case sensitive", R"({"config":{"Image":"postgres"}})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_docker_inspect(json(c.element)), c.container) << c.what;
}

TEST(DockerDiscovery, TargetOfAContainer) {
  DockerContainer pg{"id",
                     "pg",
                     "postgres",
                     "ana",
                     "segredo",
                     "app",
                     DockerBinding{"localhost", 5433},
                     true,
                     DockerEngine::Postgres};
  // The container's password is not part of the target. TLS is set to Disable here, where a new
  // Postgres form would have Prefer.
  EXPECT_EQ(docker_target(pg),
            DbTarget(PgConfig{
                {"localhost", 5433, "ana", "app", SslMode::Disable, {}, std::nullopt, false}}));
  // A copy, so pg can lose its binding further down. MariaDB has no target type of its own and
  // becomes a MysqlConfig.
  DockerContainer maria = pg;
  maria.engine = DockerEngine::Mariadb;
  EXPECT_EQ(docker_target(maria),
            DbTarget(MysqlConfig{
                {"localhost", 5433, "ana", "app", SslMode::Disable, {}, std::nullopt, false}}));
  DockerContainer redis{"id",
                        "r",
                        "redis",
                        "",
                        "pw",
                        "",
                        DockerBinding{"127.0.0.1", 6380},
                        true,
                        DockerEngine::Redis};
  EXPECT_EQ(
      docker_target(redis),
      DbTarget(RedisConfig{"127.0.0.1", 6380, "", 0, SslMode::Disable, {}, std::nullopt, false}));
  // Without a published port there is no address to connect to, so no target is built, even though
  // the container is running.
  pg.binding.reset();
  EXPECT_EQ(docker_target(pg), std::nullopt);
}

}  // namespace
}  // namespace tavoln::ui
