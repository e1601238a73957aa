// Header lists, the request and response header fields, and Internet date texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/IdHeaderList.h"
#include "runtime/DateTime.h"
#include "runtime/Text.h"
#include "tests/support/Failures.h"

namespace {

// One millisecond in day counts: date-times built by different routes agree to this.
constexpr double kMs = 1.0 / 86400000.0;

TDateTime At(int y, int mo, int d, int h, int mi, int s) {
  return rt::EncodeDate(y, mo, d) + rt::EncodeTime(h, mi, s, 0);
}

// Runs a test in a fixed time zone and puts the old one back afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    UseZone("UTC0");
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

TIdHeaderList ListOf(std::string_view text, int foldWidth = kIdDefaultFoldWidth) {
  TIdHeaderList list(foldWidth);
  list.SetText(text);
  return list;
}

using Lines = std::vector<std::string>;

// --- reading values ------------------------------------------------------------------------

TEST(HeaderListTest, SplitsTextAtEveryLineEnd) {
  EXPECT_EQ(ListOf("A: 1\r\nB: 2\nC: 3\rD: 4").Lines(), (Lines{"A: 1", "B: 2", "C: 3", "D: 4"}));
  EXPECT_EQ(ListOf("A: 1\r\n\r\nB: 2\r\n").Lines(), (Lines{"A: 1", "", "B: 2"}));
  EXPECT_EQ(ListOf("").Count(), 0);
  EXPECT_EQ(ListOf("A: 1\r\nB: 2").Text(), "A: 1\r\nB: 2\r\n");
}

TEST(HeaderListTest, NamesAreTheTextBeforeTheColonUpperCased) {
  TIdHeaderList list = ListOf("content-Type: text/html\r\nno colon here\r\n: empty name\r\nA:B:C");
  EXPECT_EQ(list.NameAt(0), "CONTENT-TYPE");
  EXPECT_EQ(list.NameAt(1), "");
  EXPECT_EQ(list.NameAt(2), "");
  EXPECT_EQ(list.NameAt(3), "A");
  EXPECT_EQ(list.ValueAt(3), "B:C");
  EXPECT_EQ(list.NameAt(4), "");
  EXPECT_EQ(list.NameAt(-1), "");
  list.NamesMatchCase = true;
  EXPECT_EQ(list.NameAt(0), "content-Type");
  EXPECT_EQ(list.IndexOfHeader("Content-Type"), -1);
  EXPECT_EQ(list.IndexOfHeader("content-Type"), 0);
}

TEST(HeaderListTest, FindsNamesIgnoringCaseButNotAroundBlanks) {
  TIdHeaderList list = ListOf("content-length: 42\r\nContent-Length:43\r\nX-Y : 1");
  EXPECT_EQ(list.IndexOfHeader("CONTENT-LENGTH"), 0);
  EXPECT_EQ(list.ValueOf("Content-Length"), "42");
  EXPECT_EQ(list.IndexOfHeader("X-Y"), -1);
  EXPECT_EQ(list.IndexOfHeader("X-Y "), 2);
  EXPECT_EQ(list.ValueOf("Missing"), "");
  EXPECT_EQ(list.ValueAt(3), "");
  EXPECT_EQ(list.ValueAt(-1), "");
}

TEST(HeaderListTest, ValuesAreTrimmedOfBlanksAndControlCharacters) {
  TIdHeaderList list = ListOf("A:   spaced out \t\r\nB:\r\nC:\x01x\x02");
  EXPECT_EQ(list.ValueOf("A"), "spaced out");
  EXPECT_EQ(list.ValueOf("B"), "");
  EXPECT_EQ(list.ValueOf("C"), "x");
}

TEST(HeaderListTest, UnfoldsContinuationLinesOnRead) {
  TIdHeaderList list = ListOf("X-A: one\r\n two\r\n\ttwo-b\r\nX-B: three\r\n four");
  EXPECT_EQ(list.ValueOf("X-A"), "one two two-b");
  EXPECT_EQ(list.ValueOf("X-B"), "three four");
  list.UnfoldOnRead = false;
  EXPECT_EQ(list.ValueOf("X-A"), "one");
  // An empty line ends the continuation.
  EXPECT_EQ(ListOf("X: a\r\n\r\n b").ValueOf("X"), "a");
}

TEST(HeaderListTest, CollectsEveryValueOfOneNameInOrder) {
  TIdHeaderList list =
      ListOf("Set-cookie: a=1\r\nServer: s\r\nSET-COOKIE: b=2;\r\n path=/\r\nset-cookie2: c=3");
  std::vector<std::string> values;
  list.CollectValues("set-cookie", values);
  EXPECT_EQ(values, (Lines{"a=1", "b=2; path=/"}));
  TIdHeaderList dest;
  dest.Add("kept");
  list.CollectValues("Set-Cookie2", dest);
  EXPECT_EQ(dest.Lines(), (Lines{"kept", "c=3"}));
}

// --- setting values ------------------------------------------------------------------------

TEST(HeaderListTest, SetHeaderReplacesInPlaceAndDropsOldContinuationLines) {
  TIdHeaderList list = ListOf("A: 1\r\nAccept: x,\r\n y\r\n\tz\r\nB: 2");
  list.SetHeader("accept", "text/plain");
  EXPECT_EQ(list.Lines(), (Lines{"A: 1", "accept: text/plain", "B: 2"}));
  list.SetHeader("C", "3");
  EXPECT_EQ(list.Lines(), (Lines{"A: 1", "accept: text/plain", "B: 2", "C: 3"}));
}

TEST(HeaderListTest, SetHeaderWithAnEmptyValueRemovesTheLineAndItsContinuations) {
  TIdHeaderList list = ListOf("Accept: a,\r\n b\r\n c\r\nHost: h\r\nAccept: second");
  list.SetHeader("Accept", "");
  EXPECT_EQ(list.Lines(), (Lines{"Host: h", "Accept: second"}));
  list.SetHeader("Missing", "");
  EXPECT_EQ(list.Count(), 2);
  // A continuation stops at an empty line, which stays.
  TIdHeaderList withBlank = ListOf("X: 1\r\n\r\n after");
  withBlank.SetHeader("X", "");
  EXPECT_EQ(withBlank.Lines(), (Lines{"", " after"}));
}

TEST(HeaderListTest, FoldsALongValueAtTheLastBreakBeforeTheWidth) {
  TIdHeaderList list(20);
  list.SetHeader("Name", "aaaa bbbb cccc dddd eeee");
  EXPECT_EQ(list.Lines(), (Lines{"Name: aaaa bbbb", " cccc dddd eeee"}));
  EXPECT_EQ(list.ValueOf("Name"), "aaaa bbbb cccc dddd eeee");

  // Setting it again replaces every folded line.
  list.SetHeader("Name", "short");
  EXPECT_EQ(list.Lines(), (Lines{"Name: short"}));

  // Without FoldOnWrite the line stays whole.
  list.FoldOnWrite = false;
  list.SetHeader("Name", "aaaa bbbb cccc dddd eeee");
  EXPECT_EQ(list.Lines(), (Lines{"Name: aaaa bbbb cccc dddd eeee"}));
}

TEST(HeaderListTest, FoldingNeverBreaksInsideQuotesAndBreaksAfterCommas) {
  using idheaders::FoldLine;
  EXPECT_EQ(FoldLine("N: \"aaaa bbbb cccc dddd\" eeee", 10),
            (Lines{"N:", " \"aaaa bbbb cccc dddd\"", " eeee"}));
  EXPECT_EQ(FoldLine("N: aaaa,bbbb,cccc", 10), (Lines{"N: aaaa,", " bbbb,cccc"}));
  // No break character at all: the line stays whole however long.
  EXPECT_EQ(FoldLine(std::string(200, 'x'), 10), (Lines{std::string(200, 'x')}));
  // An existing CR LF + blank is kept as a break, without adding another.
  EXPECT_EQ(FoldLine("N: a\r\n b", 78), (Lines{"N: a", " b"}));
  EXPECT_EQ(FoldLine("", 78), (Lines{""}));
}

TEST(HeaderListTest, LongCookieLineFoldsAt1024AfterTheSeparator) {
  std::string cookie;
  for (int i = 0; i < 150; ++i) cookie += (i ? "; " : "") + ("name" + std::to_string(i) + "=value");
  TIdHeaderList lines(kIdHeaderLinesFoldWidth);
  lines.SetHeader("Host", "h");
  lines.SetHeader("Cookie", cookie);
  ASSERT_GT(lines.Count(), 2);
  EXPECT_EQ(lines[0], "Host: h");
  for (int i = 1; i < lines.Count(); ++i) {
    EXPECT_LE(lines[i].size(), std::size_t(kIdHeaderLinesFoldWidth)) << i;
    if (i > 1) {
      EXPECT_EQ(lines[i].substr(0, 1), " ") << i;
    }
    if (i + 1 < lines.Count()) {
      EXPECT_EQ(lines[i].back(), ';') << i;
    }
  }
  EXPECT_EQ(lines.ValueOf("Cookie"), cookie);
  // A short line is left alone.
  lines.SetHeader("Cookie", "a=1; b=2");
  EXPECT_EQ(lines.Lines(), (Lines{"Host: h", "Cookie: a=1; b=2"}));
}

// --- request headers -----------------------------------------------------------------------

TEST(RequestHeaderTest, TheSystemsRequestIsExactlyThreeLines) {
  TIdRequestHeaderInfo request;
  request.Host = "www.example.test";
  request.ComposeHeaders();
  EXPECT_EQ(request.HeaderLines.Lines(), (Lines{"Host: www.example.test", "Accept: text/html, */*",
                                                "User-Agent: Mozilla/3.0 (compatible; Lirenta)"}));
  // Composing again gives the same lines, not more.
  request.ComposeHeaders();
  EXPECT_EQ(request.HeaderLines.Count(), 3);
}

TEST(RequestHeaderTest, CustomLinesComeAfterTheEntityLinesAndYieldToStandardNames) {
  TIdRequestHeaderInfo request;
  request.Host = "h";
  request.SetContentLength(12);
  request.ContentType = "text/plain";
  request.CustomHeaders.Add("X-One: 1");
  request.CustomHeaders.Add("host: custom");
  request.ComposeHeaders();
  EXPECT_EQ(request.HeaderLines.Lines(),
            (Lines{"Content-Type: text/plain", "Content-Length: 12", "X-One: 1", "Host: h",
                   "Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Lirenta)"}));
}

TEST(RequestHeaderTest, RangeAndAuthorizationLines) {
  TIdRequestHeaderInfo request;
  request.Accept.clear();
  request.UserAgent.clear();
  request.ContentRangeStart = 100;
  request.ComposeHeaders();
  EXPECT_EQ(request.HeaderLines.Lines(), (Lines{"Range: bytes=100-"}));
  request.ContentRangeEnd = 199;
  request.ComposeHeaders();
  EXPECT_EQ(request.HeaderLines.Lines(), (Lines{"Range: bytes=100-199"}));

  request.ContentRangeStart = request.ContentRangeEnd = 0;
  request.BasicAuthentication = true;
  request.Username = "Aladdin";
  request.Password = "open sesame";
  request.ComposeHeaders();
  EXPECT_EQ(request.HeaderLines.Lines(),
            (Lines{"Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}));
  ASSERT_NE(request.AuthObject, nullptr);
  // The object stays, with the credentials it was made with.
  request.Username = "other";
  request.ComposeHeaders();
  EXPECT_EQ(request.HeaderLines.ValueOf("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

  TIdRequestHeaderInfo empty;
  empty.AuthObject = std::make_unique<TIdBasicAuthentication>();
  empty.ComposeHeaders();
  EXPECT_EQ(empty.HeaderLines.ValueOf("Authorization"), "Basic Og==");
}

TEST(RequestHeaderTest, Base64PadsEveryRemainder) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(idauth::Base64Encode(bytes), text) << bytes;
}

TEST(RequestHeaderTest, ClearRestoresTheInitialState) {
  TIdRequestHeaderInfo request;
  request.Host = "h";
  request.Accept = "x";
  request.SetContentLength(5);
  request.BasicAuthentication = true;
  request.ComposeHeaders();
  request.Clear();
  EXPECT_EQ(request.Accept, "text/html, */*");
  EXPECT_EQ(request.UserAgent, "Mozilla/3.0 (compatible; Lirenta)");
  EXPECT_EQ(request.Host, "");
  EXPECT_EQ(request.ContentLength(), -1);
  EXPECT_FALSE(request.LengthGiven());
  EXPECT_EQ(request.AuthObject, nullptr);
  EXPECT_EQ(request.HeaderLines.Count(), 0);
}

class EntityHeaderTest : public ZoneTest {};

TEST_F(EntityHeaderTest, DatesAreWrittenInLocalFormAndLastModifiedInGmtForm) {
  UseZone("LRT-3");
  TIdRequestHeaderInfo request;
  request.Accept.clear();
  request.UserAgent.clear();
  const TDateTime when = At(1994, 11, 6, 8, 49, 37);
  request.Date = when;
  request.Expires = when + 1;
  request.LastModified = At(2005, 1, 2, 3, 4, 5);
  request.Connection = "close";
  request.CacheControl = "no-cache";
  request.Pragma = "no-cache";
  request.ComposeHeaders();
  EXPECT_EQ(
      request.HeaderLines.Lines(),
      (Lines{"Connection: close", "Cache-control: no-cache", "Date: Sun, 6 Nov 1994 08:49:37 +0300",
             "Expires: Mon, 7 Nov 1994 08:49:37 +0300",
             "Last-Modified: Sun, 02 Jan 2005 03:04:05 GMT", "Pragma: no-cache",
             "If-Modified-Since: Sun, 2 Jan 2005 03:04:05 +0300"}));
}

// --- response headers ----------------------------------------------------------------------

std::unique_ptr<TIdResponseHeaderInfo> Response(std::string_view headerBlock) {
  auto response = std::make_unique<TIdResponseHeaderInfo>();
  response->HeaderLines.SetText(headerBlock);
  response->ReadHeaders();
  return response;
}

TEST(ResponseHeaderTest, ContentLengthReadsOnlyAsADecimal) {
  struct Case {
    const char* block;
    int32_t length;
  } cases[] = {
      {"content-length: 42", 42},
      {"Content-Length:42", 42},
      {"Content-Length : 42", -1},
      {"Content-Length: abc", -1},
      {"Content-Length: 0", 0},
      {"Content-Length:   7  ", 7},
      {"Content-Length: 0x10", -1},
      {"Content-Length: $10", -1},
      {"Content-Length: 4 2", -1},
      {"Content-Length: 99999999999", -1},
      {"Content-Length: 2147483647", 2147483647},
      {"Content-Length: -5", -5},
      {"Content-Length:", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    auto response = Response(c.block);
    EXPECT_EQ(response->ContentLength(), c.length) << c.block;
    EXPECT_EQ(response->LengthGiven(), c.length >= 0) << c.block;
  }
}

TEST(ResponseHeaderTest, ReadsTheNamedFields) {
  TIdResponseHeaderInfo fresh;
  EXPECT_EQ(fresh.ContentType, "text/html");
  EXPECT_EQ(fresh.ContentLength(), -1);

  auto owned = Response(
      "Server: fixture/1\r\nLocation: http://h/x.html\r\nConnection: close\r\n"
      "Proxy-Connection: keep-alive\r\nContent-Encoding: gzip\r\nContent-Language: pt-BR\r\n"
      "Content-Version: 2\r\nPragma: no-cache\r\nWWW-Authenticate: Basic realm=\"a\"\r\n"
      "www-authenticate: Digest x\r\nProxy-Authenticate: Basic realm=\"p\"");
  TIdResponseHeaderInfo& response = *owned;
  EXPECT_EQ(response.Server, "fixture/1");
  EXPECT_EQ(response.Location, "http://h/x.html");
  EXPECT_EQ(response.Connection, "close");
  EXPECT_EQ(response.ProxyConnection, "keep-alive");
  EXPECT_EQ(response.ContentEncoding, "gzip");
  EXPECT_EQ(response.ContentLanguage, "pt-BR");
  EXPECT_EQ(response.ContentVersion, "2");
  EXPECT_EQ(response.Pragma, "no-cache");
  EXPECT_EQ(response.ContentType, "");  // absent in the answer
  EXPECT_EQ(response.WWWAuthenticate.Lines(), (Lines{"Basic realm=\"a\"", "Digest x"}));
  EXPECT_EQ(response.ProxyAuthenticate.Lines(), (Lines{"Basic realm=\"p\""}));

  // Reading the next answer replaces the collected lists.
  response.HeaderLines.SetText("Content-Type: text/html; charset=windows-1252");
  response.ReadHeaders();
  EXPECT_EQ(response.WWWAuthenticate.Count(), 0);
  EXPECT_EQ(response.Location, "");
  EXPECT_EQ(response.ContentType, "text/html; charset=windows-1252");

  response.Clear();
  EXPECT_EQ(response.ContentType, "text/html");
  EXPECT_EQ(response.HeaderLines.Count(), 0);
}

TEST(ResponseHeaderTest, ContentRangeReadsBothNumbersOrRaises) {
  auto response = Response("Content-Range: bytes 0-499/1234");
  EXPECT_EQ(response->ContentRangeStart, 0u);
  EXPECT_EQ(response->ContentRangeEnd, 499u);
  response = Response("Content-Range: bytes 10-4294967295/*");
  EXPECT_EQ(response->ContentRangeStart, 10u);
  EXPECT_EQ(response->ContentRangeEnd, 4294967295u);
  response = Response("Server: x");
  EXPECT_EQ(response->ContentRangeStart, 0u);
  EXPECT_EQ(response->ContentRangeEnd, 0u);

  TIdResponseHeaderInfo bad;
  bad.HeaderLines.SetText("Content-Range: bytes x-1/2\r\nContent-Length: 5");
  EXPECT_EQ(test::MessageOf<EConvertError>([&] { bad.ReadHeaders(); }),
            "'x' is not a valid integer value");
  bad.HeaderLines.SetText("Content-Range: bytes */1234");
  EXPECT_THROW(bad.ReadHeaders(), EConvertError);
  bad.HeaderLines.SetText("Content-Range: bytes 1-4294967296/9");
  EXPECT_THROW(bad.ReadHeaders(), EConvertError);
}

class ResponseDateTest : public ZoneTest {};

TEST_F(ResponseDateTest, ExpiresIsSecondsFromNowOrADate) {
  const TDateTime before = rt::Now();
  const TDateTime zero = Response("Expires: 0")->Expires;
  const TDateTime later = Response("Expires: 90000")->Expires;
  const TDateTime after = rt::Now();
  EXPECT_GE(zero, before - kMs);
  EXPECT_LE(zero, after + kMs);
  EXPECT_GE(later, before + 25.0 / 24 - kMs);
  EXPECT_LE(later, after + 25.0 / 24 + kMs);
  EXPECT_EQ(Response("Expires: -1")->Expires, 0);
  EXPECT_EQ(Response("Expires: never")->Expires, 0);
  EXPECT_NEAR(Response("Expires: Sun, 06 Nov 1994 08:49:37 GMT")->Expires,
              At(1994, 11, 6, 8, 49, 37), kMs);
  auto dated = Response(
      "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nLast-Modified: Sat, 05 Nov 1994 01:02:03 GMT");
  EXPECT_NEAR(dated->Date, At(1994, 11, 6, 8, 49, 37), kMs);
  EXPECT_NEAR(dated->LastModified, At(1994, 11, 5, 1, 2, 3), kMs);
  EXPECT_EQ(dated->Expires, 0);
}

// --- Internet dates ------------------------------------------------------------------------

class InternetDateTest : public ZoneTest {};

TEST_F(InternetDateTest, TheThreeFormsReadAsTheSameMomentInLocalTime) {
  const char* forms[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                         "Sun Nov  6 08:49:37 1994",      "Sun Nov 6 08:49:37 1994",
                         "sun, 06 nov 1994 08:49:37 gmt", "Sun,06 Nov 1994 08:49:37 UT",
                         "  06 Nov 1994 08:49:37  "};
  for (const char* zone : {"UTC0", "LRT-3", "LRT+5", "LRT-5:30"}) {
    UseZone(zone);
    const double offsetDays = rt::LocalOffsetMinutes() / 1440.0;
    for (const char* form : forms)
      EXPECT_NEAR(InternetDateToLocal(form), At(1994, 11, 6, 8, 49, 37) + offsetDays, kMs)
          << form << " in " << zone;
  }
  UseZone("LRT-3");
  EXPECT_NEAR(InternetDateToLocal("Sun, 06 Nov 1994 08:49:37 GMT"), At(1994, 11, 6, 11, 49, 37),
              kMs);
}

// Texts and the moments they read as, in UTC.
using Readings = std::vector<std::pair<const char*, TDateTime>>;

void ExpectReadings(const Readings& readings) {
  for (const auto& [text, moment] : readings)
    EXPECT_NEAR(InternetDateToLocal(text), moment, kMs) << text;
}

TEST_F(InternetDateTest, NumericZonesAreTakenOff) {
  ExpectReadings({
      {"Sun, 06 Nov 1994 08:49:37 +0200", At(1994, 11, 6, 6, 49, 37)},
      {"Sun, 06 Nov 1994 08:49:37 -0130", At(1994, 11, 6, 10, 19, 37)},
      {"Sun, 06 Nov 1994 00:10:00 +0100", At(1994, 11, 5, 23, 10, 0)},
      // Short or named zones count as UTC.
      {"Sun, 06 Nov 1994 08:49:37 +02", At(1994, 11, 6, 8, 49, 37)},
      {"Sun, 06 Nov 1994 08:49:37 PST", At(1994, 11, 6, 8, 49, 37)},
  });
  EXPECT_EQ(InternetDateToLocal("Sun, 06 Nov 1994 08:49:37 +0x00"), 0);
}

TEST_F(InternetDateTest, YearsDaysAndTimesWithPartsMissing) {
  ExpectReadings({
      {"06 Nov 05 08:49:37", At(2005, 11, 6, 8, 49, 37)},
      {"06 Nov 79 08:49:37", At(2079, 11, 6, 8, 49, 37)},
      {"06 Nov 80 08:49:37", At(1980, 11, 6, 8, 49, 37)},
      {"06 Nov 1994", At(1994, 11, 6, 0, 0, 0)},
      {"06-Nov-1994", At(1994, 11, 6, 0, 0, 0)},
      {"06 Nov 1994 08:49", At(1994, 11, 6, 8, 49, 0)},
      {"Nov 6 1994 08:49:37", At(1994, 11, 6, 8, 49, 37)},
      // A day that is no number counts as the first.
      {"xx Nov 1994 08:49:37", At(1994, 11, 1, 8, 49, 37)},
  });
}

TEST_F(InternetDateTest, UnreadableTextsGiveZero) {
  for (const char* text :
       {"", "   ", "garbage", "Sun,", "Sun, 06 Foo 1994 08:49:37 GMT",
        "Sun, 30 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:61:00 GMT", "Sun, 06 Nov 1994 ab:cd GMT",
        "Sun, 06 Nov yyyy 08:49:37 GMT", "06 Nov 99999 08:49:37", "-1", "Sun Nov 6 08:49:37 GMT",
        "06 Nov 1994 08:49:37:99", "06 Nov 1994 999999999999999999999:00:00"})
    EXPECT_EQ(InternetDateToLocal(text), 0) << text;
}

TEST_F(InternetDateTest, WritesTheLocalFormWithTheOffset) {
  UseZone("LRT-3");
  EXPECT_EQ(LocalToInternetDate(At(1994, 11, 6, 8, 49, 37)), "Sun, 6 Nov 1994 08:49:37 +0300");
  UseZone("LRT+5:30");
  EXPECT_EQ(LocalToInternetDate(At(2024, 2, 29, 23, 0, 5)), "Thu, 29 Feb 2024 23:00:05 -0530");
  UseZone("UTC0");
  EXPECT_EQ(LocalToInternetDate(At(2000, 1, 1, 0, 0, 0)), "Sat, 1 Jan 2000 00:00:00 +0000");
  // What is written reads back as the same second.
  for (const char* zone : {"UTC0", "LRT-3", "LRT+5:30"}) {
    UseZone(zone);
    const TDateTime t = At(2026, 12, 8, 16, 40, 12);
    EXPECT_NEAR(InternetDateToLocal(LocalToInternetDate(t)), t, kMs) << zone;
  }
}

// --- short lines: setting a header writes exactly what folding its line gives ---------------

// The lines SetHeader leaves for `name` and `value` on an empty list of `width`, and the lines
// folding gives for the same line.
Lines Set(const std::string& name, const std::string& value, int width) {
  TIdHeaderList list(width);
  list.SetHeader(name, value);
  return list.Lines();
}
Lines Folded(const std::string& name, const std::string& value, int width) {
  return idheaders::FoldLine(name + ": " + value, width);
}

TEST(HeaderShortLinesTest, LinesAroundTheWidthAreWrittenAsFoldingWritesThem) {
  for (int width : {10, 78, 1024}) {
    // "N: " is three characters: values of width - 5 to width - 1 make lines of width - 2 to
    // width + 2, the last short line, the one at the width and the first ones past it.
    for (int size = width - 5; size <= width - 1; ++size) {
      std::string words;
      while (int(words.size()) < size) words += words.size() % 7 == 6 ? ' ' : 'a';
      for (const std::string& value : {words, std::string(std::size_t(size), 'b'), words + "   "})
        EXPECT_EQ(Set("N", value, width), Folded("N", value, width))
            << "width " << width << ", value '" << value << "'";
    }
  }
}

TEST(HeaderShortLinesTest, TrailingBlanksGoAndOtherTrailingCharactersStay) {
  EXPECT_EQ(Set("Accept", "text/html   ", 1024), (Lines{"Accept: text/html"}));
  EXPECT_EQ(Set("Accept", "   ", 1024), (Lines{"Accept:"}));
  EXPECT_EQ(Set("Accept", "a\t", 1024), (Lines{"Accept: a\t"}));
  EXPECT_EQ(Set("Accept", "a\t", 1024), Folded("Accept", "a\t", 1024));
  // A CR inside a short line still goes through folding, which breaks at CR LF + blank.
  EXPECT_EQ(Set("N", "a\r\n b", 1024), (Lines{"N: a", " b"}));
}

}  // namespace
