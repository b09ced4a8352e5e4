// Uploads, static downloads and the credentials every request needs.
#include "central_rig.h"

#include "core/files.h"

#include "support/temp_dir.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace edi::central::test {
namespace {

namespace fs = std::filesystem;
using edi::test::filesIn;
using edi::test::patternedBytes;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

httplib::Result postFile(CentralRig& rig, const std::string& field, const std::string& filename,
                         const std::string& content) {
    httplib::Client raw("127.0.0.1", rig.server().port());
    raw.set_basic_auth("quelmar", "dorven");
    return raw.Post("/edi/ReceiveUpload.aspx", httplib::MultipartFormDataItems{{field, content, filename, "text/xml"}});
}

TEST(CentralUpload, StoresTheFileUnderItsNameAndServesItBack) {
    CentralRig rig;
    const auto sent = rig.upload("PACIENTE12010124120000.xml", "<DATAPACKET/>");
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(rig.uploaded("PACIENTE12010124120000.xml"), "<DATAPACKET/>");

    const fs::path landed = rig.scratch() / "in" / "PACIENTE12010124120000.xml";
    fs::create_directories(landed.parent_path());
    EXPECT_TRUE(rig.client.Download(rig.url("/edi/out/PACIENTE12010124120000.xml"), landed));
    EXPECT_EQ(readFile(landed), "<DATAPACKET/>");
    EXPECT_TRUE(rig.log().waitFor("POST /edi/ReceiveUpload.aspx 200"));
}

TEST(CentralUpload, ASecondUploadOfTheSameNameReplacesTheFirst) {
    CentralRig rig;
    ASSERT_TRUE(rig.upload("A.xml", "<first/>"));
    ASSERT_TRUE(rig.upload("A.xml", "<second, longer/>"));
    EXPECT_EQ(rig.mustGet("/edi/out/A.xml"), "<second, longer/>");
    EXPECT_THAT(rig.server().store().uploads(), ElementsAre("A.xml"));
}

TEST(CentralUpload, ALargeBinaryFileArrivesIntact) {
    CentralRig rig;
    const std::string body = patternedBytes(24u << 20);
    const auto sent = rig.upload("big.zip", body);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(rig.uploaded("big.zip") == body);
    const fs::path landed = rig.scratch() / "big-copy.zip";
    const auto copied = rig.client.Download(rig.url("/edi/out/big.zip"), landed);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_TRUE(readFile(landed) == body);
}

TEST(CentralUpload, NamesThatCouldLeaveTheFolderAreRefused) {
    CentralRig rig;
    for (const std::string name : {"../evil.xml", "sub/evil.xml", "C:\\Temp\\evil.xml", "..evil.xml", "", ".hidden",
                                   "a\nb.xml", "..", "/abs.xml"}) {
        const auto res = postFile(rig, "file1", name, "<x/>");
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 400) << name;
    }
    EXPECT_THAT(rig.server().store().uploads(), IsEmpty());
    if (!onPostgres()) {
        EXPECT_THAT(filesIn(rig.root()),
                    ElementsAre("app", "central-state.db", "central-state.db-shm", "central-state.db-wal", "edi"));
    }
}

TEST(CentralUpload, DotsInsideANameAreNoPathStep) {
    CentralRig rig;
    EXPECT_EQ(rig.send("x..y.xml", 12), 200);
    EXPECT_EQ(rig.mustGet("/edi/out/x..y.xml"), "<DATAPACKET/>");
}

TEST(CentralUpload, OnlyTheFieldFile1IsTaken) {
    CentralRig rig;
    const auto res = postFile(rig, "file2", "A.xml", "<x/>");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "nenhum arquivo no campo \"file1\" do formulário\n");
    EXPECT_THAT(rig.server().store().uploads(), IsEmpty());
}

TEST(CentralUpload, AnUploadAboveTheLimitIsRefusedAndNotStored) {
    ServerConfig c;
    c.maxUploadBytes = 1u << 20;
    CentralRig rig(c);
    EXPECT_FALSE(rig.upload("huge.zip", patternedBytes(3u << 20)));
    // The refusal may reach the client before it has sent everything, or the closed connection first.
    if (rig.status() != 0) {
        EXPECT_EQ(rig.status(), 413);
    }
    EXPECT_THAT(rig.server().store().uploads(), IsEmpty());
    // The server goes on serving.
    EXPECT_TRUE(rig.upload("small.xml", "<x/>"));
}

// A chunked body has no length to check first: it is bounded while it streams.
TEST(CentralUpload, AChunkedUploadAboveTheLimitIsRefusedAndNotStored) {
    ServerConfig c;
    c.maxUploadBytes = 1u << 20;
    CentralRig rig(c);
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"huge.zip\"\r\n\r\n" +
                             patternedBytes(3u << 20) + "\r\n--b--\r\n";
    httplib::Client raw("127.0.0.1", rig.server().port());
    raw.set_basic_auth("quelmar", "dorven");
    const auto chunks = [&](std::size_t offset, httplib::DataSink& sink) {
        const std::size_t n = std::min<std::size_t>(64 * 1024, body.size() - offset);
        return n == 0 ? (sink.done(), true) : sink.write(body.data() + offset, n);
    };
    raw.Post("/edi/ReceiveUpload.aspx", chunks, "multipart/form-data; boundary=b");
    EXPECT_TRUE(rig.log().waitFor("POST /edi/ReceiveUpload.aspx 413"));
    EXPECT_THAT(rig.server().store().uploads(), IsEmpty());
    EXPECT_TRUE(rig.upload("small.xml", "<x/>"));
}

TEST(CentralUpload, AnUploadCutHalfwayLeavesNothing) {
    CentralRig rig;
    ASSERT_TRUE(rig.upload("A.xml", "<old/>"));
    const std::string boundary = "----cut";
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file1\"; filename=\"A.xml\"\r\n"
                             "Content-Type: text/xml\r\n\r\n";
    const std::string partial = head + std::string(100000, 'n');
    const std::string request = "POST /edi/ReceiveUpload.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Basic cXVlbG1hcjpkb3J2ZW4=\r\n"
                                "Content-Type: multipart/form-data; boundary=" +
                                boundary + "\r\nContent-Length: 1000000\r\n\r\n" + partial;
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(rig.server().port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::close(sock);

    ASSERT_TRUE(rig.log().waitFor("POST /edi/ReceiveUpload.aspx 400"));
    EXPECT_EQ(rig.mustGet("/edi/out/A.xml"), "<old/>");
    EXPECT_THAT(rig.server().store().uploads(), ElementsAre("A.xml"));
}

TEST(CentralDownload, OnlyFilesOfTheServedFoldersAreServed) {
    CentralRig rig;
    rig.upload("A.xml", "<x/>");
    for (const std::string path : {"/edi/out/B.xml", "/edi/out/..%2Fcentral-state.xml", "/edi/out/",
                                   "/central-state.xml", "/app/B.zip", "/edi/out/.A.xml.tmp1-1"}) {
        EXPECT_FALSE(rig.get(path).has_value()) << path;
        EXPECT_EQ(rig.status(), 404) << path;
    }
}

class CentralCredentials : public ::testing::TestWithParam<std::optional<std::pair<std::string, std::string>>> {};

TEST_P(CentralCredentials, EveryRequestWithoutTheRightCredentialsIsRefused) {
    ServerConfig c;
    c.login = "central";
    c.password = "s3cret";
    CentralRig rig(c);
    rig.client = transport::HttpClient(clientOptions("central", "s3cret"));
    ASSERT_TRUE(rig.upload("A.xml", "<x/>"));
    ASSERT_EQ(rig.registerFile("A.xml", 12), 200);

    const auto credentials = GetParam();
    rig.client = transport::HttpClient(credentials ? clientOptions(credentials->first, credentials->second)
                                                   : clientOptions("", ""));
    for (const std::string path :
         {"/dbArquivo.php?op=S&unidade=31", "/dbArquivo.php?op=I&nome=A.xml&unidade=12", "/edi/out/A.xml",
          "/dbUnidade.php?op=S", "/dbSQL.php?op=S&sql=x", "/dbArquivo.php?op=APP&data='01-01-1900'",
          "/dbArquivoProtocolo.php?op=I&nome=A.xml&unidade=12", "/no/such/path"}) {
        EXPECT_FALSE(rig.get(path).has_value()) << path;
        EXPECT_EQ(rig.status(), 401) << path;
    }
    EXPECT_FALSE(rig.upload("B.xml", "<y/>"));
    EXPECT_EQ(rig.status(), 401);
    EXPECT_EQ(rig.server().store().openUpload("B.xml"), nullptr);
    EXPECT_TRUE(rig.log().waitFor("POST /edi/ReceiveUpload.aspx 401"));

    // Nothing changed: no second registration, no protocol, unit 99 not known.
    rig.client = transport::HttpClient(clientOptions("central", "s3cret"));
    EXPECT_EQ(rig.server().store().deliveries().size(), 1u);
    EXPECT_THAT(rig.server().store().protocols(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(, CentralCredentials,
                         ::testing::Values(std::nullopt, std::make_pair(std::string("central"), std::string("wrong")),
                                           std::make_pair(std::string("quelmar"), std::string("dorven"))));

TEST(CentralLog, OneLinePerRequestWithTimeClientAccountMethodTargetAndStatus) {
    CentralRig rig;
    rig.get("/dbArquivo.php?op=S&unidade=12");
    ASSERT_TRUE(rig.log().waitFor("GET /dbArquivo.php?op=S&unidade=12 200"));
    std::string line;
    std::istringstream lines(rig.log().text());
    while (std::getline(lines, line))
        if (line.find("GET /dbArquivo.php") != std::string::npos)
            break;
    // "yyyy-mm-dd hh:nn:ss 127.0.0.1:<port> conta quelmar GET /dbArquivo.php?op=S&unidade=12 200"
    EXPECT_THAT(
        line,
        ::testing::MatchesRegex(
            R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 127\.0\.0\.1:[0-9]+ conta quelmar GET /dbArquivo\.php\?op=S&unidade=12 200)"));
}

} // namespace
} // namespace edi::central::test
