// A request keeps the header lines it composed last while its fields and lines stay as they
// were. These cases compose one request again and again, changing one thing at a time, and
// hold its lines to those of a request composed once from the same fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "http/IdHeaderList.h"

namespace {

using Lines = std::vector<std::string>;
using Change = std::function<void(TIdRequestHeaderInfo&)>;

// The lines a request with the system's fields and `change` applied composes the first time.
Lines FreshLines(const std::vector<Change>& changes) {
  TIdRequestHeaderInfo fresh;
  fresh.Host = "www.example.test";
  for (const Change& change : changes) change(fresh);
  fresh.ComposeHeaders();
  return fresh.HeaderLines.Lines();
}

TEST(RequestLinesKept, EveryFieldChangeIsComposedAgain) {
  using R = TIdRequestHeaderInfo;
  const std::vector<Change> steps = {
      [](R& r) { r.Connection = "keep-alive"; },
      [](R& r) { r.ContentVersion = "1"; },
      [](R& r) { r.ContentEncoding = "gzip"; },
      [](R& r) { r.ContentLanguage = "pt"; },
      [](R& r) { r.ContentType = "text/plain"; },
      [](R& r) { r.SetContentLength(12); },
      [](R& r) { r.CacheControl = "no-cache"; },
      [](R& r) { r.Pragma = "no-cache"; },
      [](R& r) { r.ProxyConnection = "close"; },
      [](R& r) { r.Host = "other.test:8080"; },
      [](R& r) { r.Accept = "*/*"; },
      [](R& r) { r.AcceptCharSet = "utf-8"; },
      [](R& r) { r.AcceptEncoding = "identity"; },
      [](R& r) { r.AcceptLanguage = "pt-BR"; },
      [](R& r) { r.From = "a@b.test"; },
      [](R& r) { r.Referer = "http://r.test/"; },
      [](R& r) { r.UserAgent = "Other"; },
      [](R& r) { r.ContentRangeStart = 100; },
      [](R& r) { r.ContentRangeEnd = 199; },
      [](R& r) { r.CustomHeaders.Add("X-One: 1"); },
      [](R& r) { r.CustomHeaders.Add("Accept: custom"); },
      [](R& r) { r.SetContentLength(-1); },
      [](R& r) { r.Host = "www.example.test"; },
      [](R& r) { r.Accept.clear(); },
      [](R& r) { r.CustomHeaders.Clear(); },
  };
  TIdRequestHeaderInfo kept;
  kept.Host = "www.example.test";
  kept.ComposeHeaders();
  std::vector<Change> applied;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i](kept);
    applied.push_back(steps[i]);
    kept.ComposeHeaders();
    EXPECT_EQ(kept.HeaderLines.Lines(), FreshLines(applied)) << "after step " << i;
    kept.ComposeHeaders();  // unchanged: the same lines again
    EXPECT_EQ(kept.HeaderLines.Lines(), FreshLines(applied)) << "again after step " << i;
  }
}

TEST(RequestLinesKept, LinesChangedByTheCallerAreComposedAgain) {
  TIdRequestHeaderInfo kept;
  kept.Host = "www.example.test";
  kept.ComposeHeaders();
  const Lines composed = kept.HeaderLines.Lines();
  kept.HeaderLines.SetHeader("Cookie", "a=1");
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.Lines(), composed);
  kept.HeaderLines.Clear();
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.Lines(), composed);
  kept.HeaderLines.Delete(1);
  kept.HeaderLines.Add("Accept: text/html, */*");
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.Lines(), composed);
}

TEST(RequestLinesKept, SettingsOfTheLinesCount) {
  const std::string agent = "Agent, " + std::string(90, 'x') + " " + std::string(20, 'y');
  TIdRequestHeaderInfo kept;
  kept.Host = "www.example.test";
  kept.UserAgent = agent;
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.Count(), 3);  // no line reaches the width of 1024

  TIdRequestHeaderInfo fresh;
  fresh.Host = "www.example.test";
  fresh.UserAgent = agent;
  fresh.HeaderLines.FoldWidth = kept.HeaderLines.FoldWidth = 78;
  fresh.ComposeHeaders();
  kept.ComposeHeaders();
  EXPECT_GT(fresh.HeaderLines.Count(), 3);  // the long User-Agent line folds
  EXPECT_EQ(kept.HeaderLines.Lines(), fresh.HeaderLines.Lines());

  kept.HeaderLines.SeparatorText = ":";
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines[0], "Host:www.example.test");
}

TEST(RequestLinesKept, AuthenticationIsWrittenEveryTime) {
  TIdRequestHeaderInfo kept;
  kept.Host = "www.example.test";
  kept.ComposeHeaders();
  kept.BasicAuthentication = true;
  kept.Username = "Aladdin";
  kept.Password = "open sesame";
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.ValueOf("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // The object now on the request keeps the credentials it was made with.
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.ValueOf("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  kept.AuthObject->Username = "other";
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.ValueOf("Authorization"), "Basic b3RoZXI6b3BlbiBzZXNhbWU=");
  kept.AuthObject.reset();
  kept.BasicAuthentication = false;
  kept.ComposeHeaders();
  EXPECT_EQ(kept.HeaderLines.Lines(), FreshLines({}));
}

}  // namespace
