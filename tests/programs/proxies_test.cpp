// lirenta-console as built through a real proxy: private tinyproxy instances started by the tests
// (tests/support/TinyProxy), in front of the fixture site. The proxy variables as curl reads them
// (http_proxy, https_proxy through a CONNECT tunnel, no_proxy and NO_PROXY, HTTP_PROXY ignored),
// Basic credentials from the proxy's address (shown nowhere), a 407 that ends the run as a
// failure of the setting with the work done kept, and a proxy that cannot be reached, which is
// the site's trouble.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/FirebirdFixture.h"
#include "tests/support/LyricsSite.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SongRows.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TinyProxy.h"

namespace {

using Environment = std::map<std::string, std::string>;

class Proxies : public testing::Test {
 protected:
  void SetUp() override {
    for (test::LyricsSite* site : {&plain_, &secure_}) {
      for (int song = 1; song <= 3; ++song)
        site->AddComposerPage(test::NumberedPage(song), test::NumberedComposer(song));
      ASSERT_TRUE(site->Start());
    }
    ASSERT_TRUE(proxy_.Start()) << proxy_.Reason();
    ASSERT_TRUE(guarded_.Start()) << guarded_.Reason();
  }
  std::string Refusing() const { return "http://127.0.0.1:" + std::to_string(refusing_.Port()); }

  const test::TestCertificates& certs_ = test::SharedCertificates();
  test::LyricsSite plain_;
  test::LyricsSite secure_{{"--cert", certs_.Trusted().cert, "--key", certs_.Trusted().key}};
  test::TinyProxy proxy_;
  test::TinyProxy guarded_{"ana", "s3gr3d0"};
  test::LoopbackPort refusing_{test::LoopbackPort::Kind::Refusing};
  test::ProgramFolder folder_;
};

TEST_F(Proxies, EnvironmentIsReadAsCurlReadsItAndEveryPageComesThroughTheProxyNamed) {
  struct Case {
    const char* what;
    bool https;
    Environment env;
    test::TinyProxy* through;  // the proxy that must carry the request; nullptr: none
  } cases[] = {
      {"http_proxy", false, {{"http_proxy", proxy_.Url()}}, &proxy_},
      {"HTTP_PROXY ignored", false, {{"HTTP_PROXY", Refusing()}}, nullptr},
      {"no_proxy",
       false,
       {{"http_proxy", Refusing()}, {"no_proxy", "localhost, 127.0.0.1"}},
       nullptr},
      {"NO_PROXY, port ignored",
       false,
       {{"http_proxy", Refusing()}, {"NO_PROXY", ".example.org,127.0.0.1:1"}},
       nullptr},
      {"credentials", false, {{"http_proxy", guarded_.Url("ana:s3gr3d0")}}, &guarded_},
      {"https_proxy", true, {{"https_proxy", proxy_.Url()}, {"http_proxy", Refusing()}}, &proxy_},
      {"HTTPS_PROXY", true, {{"HTTPS_PROXY", guarded_.Url("ana:s3gr3d0")}}, &guarded_},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LyricsSite& site = c.https ? secure_ : plain_;
    const std::string siteBefore = site.RequestLog();
    const std::string proxyBefore = c.through ? c.through->Log() : "";
    test::FirebirdDatabase db(test::NumberedSongs(1));
    folder_.Settings(db.Path());
    c.env["SSL_CERT_FILE"] = certs_.CaFile();
    const test::ProgramOutcome run =
        folder_.Run(c.https ? site.SecureUrl() : site.BaseUrl(), {}, c.env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ((run.out + run.err).find("s3gr3d0"), std::string::npos);
    EXPECT_EQ(test::StoredComposers(db.Path()), (test::Composers{{1, test::NumberedComposer(1)}}));
    const std::string siteSaw = site.RequestLog().substr(siteBefore.size());
    // Through a proxy the site sees the proxy's Via; through a tunnel, only the client's bytes.
    EXPECT_EQ(siteSaw.find("\r\nVia: ") != std::string::npos, c.through && !c.https) << siteSaw;
    if (c.through) {
      const std::string took = c.through->Log().substr(proxyBefore.size());
      const std::string request =
          c.https ? "CONNECT 127.0.0.1:" + std::to_string(site.Port()) + " HTTP/1.1"
                  : "GET " + site.BaseUrl() + "ana/t1.html HTTP/1.1";
      EXPECT_NE(took.find(request), std::string::npos) << took;
    }
  }
}

TEST_F(Proxies, ProxyAskingForCredentialsEndsTheRunThereAndKeepsTheWorkDone) {
  // Song 1 comes straight from localhost; song 2's page sends the lookup on to 127.0.0.1,
  // which goes through the proxy, whose answer is a 407: it wants credentials the proxy's
  // address does not give. Song 3 is never asked for.
  plain_.AddPage("ana/t2.html.headers",
                 "Status: 302 Found\nLocation: " + plain_.BaseUrl() + "ana/t2-novo.html\n");
  test::FirebirdDatabase db(test::NumberedSongs(3));
  folder_.Settings(db.Path());
  test::TempDir files;
  const std::string report = files.File("r.tsv");
  const std::string local = "http://localhost:" + std::to_string(plain_.Port()) + "/";
  const test::ProgramOutcome run = folder_.Run(
      local, {"--report", report}, {{"http_proxy", guarded_.Url()}, {"no_proxy", "localhost"}});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.out, test::Utf8("O proxy " + guarded_.Url() +
                                " (http_proxy) recusou o acesso: HTTP/1.0 407 Proxy "
                                "Authentication Required.\n"));
  EXPECT_NE(run.err.find(test::SummaryLine(1, 1, 1, 0)), std::string::npos) << run.err;
  EXPECT_EQ(
      test::StoredComposers(db.Path()),
      (test::Composers{{1, test::NumberedComposer(1)}, {2, std::nullopt}, {3, std::nullopt}}));
  const std::string lines = test::ReadFile(report);
  EXPECT_NE(lines.find("\t" + plain_.BaseUrl() +
                       "ana/t2-novo.html\t407 Proxy Authentication "
                       "Required\t"),
            std::string::npos)
      << lines;
  EXPECT_EQ(plain_.RequestLines().back(), "GET /ana/t2.html HTTP/1.1");
}

TEST_F(Proxies, ProxyThatCannotBeReachedIsTheSitesTroubleAndAnUnusableOneStopsTheRunAtOnce) {
  test::FirebirdDatabase db(test::NumberedSongs(1));
  folder_.Settings(db.Path());
  test::ProgramOutcome run =
      folder_.Run(plain_.BaseUrl(), {}, {{"http_proxy", Refusing()}, {"LIRENTA_MAX_WAIT", "1"}});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_EQ(run.out, test::Utf8("O site de letras n\xE3o respondeu por 1 s (Connection refused). "
                                "Parado ap\xF3s 0 de 1 m\xFAsicas; as altera\xE7\xF5"
                                "es at\xE9 aqui foram gravadas.\n"));

  run = folder_.Run(plain_.BaseUrl(), {}, {{"http_proxy", "socks5://ana:s3gr3d0@127.0.0.1:1080"}});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.out, test::Utf8("O proxy socks5://127.0.0.1:1080 (http_proxy) n\xE3o pode ser "
                                "usado: escreva-o como http://m\xE1quina:porta.\n"));
  EXPECT_TRUE(plain_.RequestLines().empty());
}

}  // namespace
