#include <gtest/gtest.h>

#include "http/IdException.h"
#include "http/IdURI.h"

namespace {

struct Parts {
  std::string scheme, user, password, host, port, dir, doc, query, fragment;
};

Parts Split(const std::string& text) {
  TIdURI uri(text);
  return {uri.SchemeName, uri.AuthUser, uri.AuthPassword, uri.HostName, uri.PortText,
          uri.DirPath,    uri.DocName,  uri.QueryPart,    uri.Fragment};
}

std::string Target(const std::string& text) {
  TIdURI uri(text);
  return uri.DirPath + uri.DocName + uri.QueryPart;
}

TEST(TIdURI, SplitsTheLookupAddressIntoItsParts) {
  Parts p = Split("http://host/artist/song-title.html");
  EXPECT_EQ(p.scheme, "http");
  EXPECT_EQ(p.host, "host");
  EXPECT_EQ(p.port, "");
  EXPECT_EQ(p.dir, "/artist/");
  EXPECT_EQ(p.doc, "song-title.html");
  EXPECT_EQ(p.query, "");
  EXPECT_EQ(p.fragment, "");
  EXPECT_EQ(Target("http://host/artist/song-title.html"), "/artist/song-title.html");
}

TEST(TIdURI, HostAloneHasRootTarget) {
  Parts p = Split("http://host");
  EXPECT_EQ(p.host, "host");
  EXPECT_EQ(p.dir, "/");
  EXPECT_EQ(p.doc, "");
  EXPECT_EQ(Target("http://host"), "/");
}

TEST(TIdURI, FullAuthorityWithQueryAndFragment) {
  Parts p = Split("http://user:secret@host:8080/a/b.html?x=1#top");
  EXPECT_EQ(p.user, "user");
  EXPECT_EQ(p.password, "secret");
  EXPECT_EQ(p.host, "host");
  EXPECT_EQ(p.port, "8080");
  EXPECT_EQ(p.dir, "/a/");
  EXPECT_EQ(p.doc, "b.html");
  EXPECT_EQ(p.query, "?x=1");
  EXPECT_EQ(p.fragment, "top");
}

TEST(TIdURI, PasswordWithoutUserIsDropped) {
  Parts p = Split("http://:secret@host/a.html");
  EXPECT_EQ(p.user, "");
  EXPECT_EQ(p.password, "");
  EXPECT_EQ(p.host, "host");
}

TEST(TIdURI, FragmentIsCutFromTheDocumentButNeverSent) {
  Parts p = Split("http://host/a/b.html#frag");
  EXPECT_EQ(p.doc, "b.html");
  EXPECT_EQ(p.fragment, "frag");
  EXPECT_EQ(Target("http://host/a/b.html#frag"), "/a/b.html");
}

TEST(TIdURI, QueryWithoutSlashStaysInTheHost) {
  Parts p = Split("http://host?x=1");
  EXPECT_EQ(p.host, "host?x=1");
  EXPECT_EQ(Target("http://host?x=1"), "/");
}

TEST(TIdURI, EqualsSignStartsTheParametersWhenThereIsNoQuestionMark) {
  Parts p = Split("http://host/a/b=c.html");
  EXPECT_EQ(p.dir, "/a/");
  EXPECT_EQ(p.doc, "b");
  EXPECT_EQ(p.query, "=c.html");
  EXPECT_EQ(Target("http://host/a/b=c.html"), "/a/b=c.html");
}

TEST(TIdURI, HashInsideTheDirectoryIsSent) {
  Parts p = Split("http://host/x#y/z.html");
  EXPECT_EQ(p.dir, "/x#y/");
  EXPECT_EQ(p.doc, "z.html");
  EXPECT_EQ(p.fragment, "");
  EXPECT_EQ(Target("http://host/x#y/z.html"), "/x#y/z.html");
}

TEST(TIdURI, BackslashesBecomeSlashesAndCaseStays) {
  TIdURI uri("HTTP://HOST/A\\B.html");
  EXPECT_EQ(uri.FullText, "HTTP://HOST/A/B.html");
  EXPECT_EQ(uri.SchemeName, "HTTP");
  EXPECT_EQ(uri.HostName, "HOST");
  EXPECT_EQ(uri.DirPath, "/A/");
  EXPECT_EQ(uri.DocName, "B.html");
}

TEST(TIdURI, RelativeTextKeepsTheHashInTheDocument) {
  Parts p = Split("b.html#x");
  EXPECT_EQ(p.scheme, "");
  EXPECT_EQ(p.host, "");
  EXPECT_EQ(p.dir, "");
  EXPECT_EQ(p.doc, "b.html#x");
  EXPECT_EQ(p.fragment, "");
  Parts q = Split("a/b/c.html?q#f");
  EXPECT_EQ(q.dir, "a/b/");
  EXPECT_EQ(q.doc, "c.html");
  EXPECT_EQ(q.query, "?q");
  EXPECT_EQ(q.fragment, "f");
}

TEST(TIdURI, LookupBytesPassThroughUnchanged) {
  // Accented Windows-1252 letters, "%" and blanks are the caller's business: no encoding.
  const std::string address =
      "http://letras.example/trio-flor-e-caf\xE9/can\xE7\xE3o do mar%20x.html";
  TIdURI uri(address);
  EXPECT_EQ(uri.DirPath, "/trio-flor-e-caf\xE9/");
  EXPECT_EQ(uri.DocName, "can\xE7\xE3o do mar%20x.html");
  EXPECT_EQ(Target(address), "/trio-flor-e-caf\xE9/can\xE7\xE3o do mar%20x.html");
  EXPECT_EQ(uri.Compose(false, false), address);
}

TEST(TIdURI, ReparsingClearsEveryPart) {
  TIdURI uri("http://u:p@host:81/a/b.html?q#f");
  uri.Parse("c.html");
  EXPECT_EQ(uri.SchemeName, "");
  EXPECT_EQ(uri.AuthUser, "");
  EXPECT_EQ(uri.AuthPassword, "");
  EXPECT_EQ(uri.HostName, "");
  EXPECT_EQ(uri.PortText, "");
  EXPECT_EQ(uri.DirPath, "");
  EXPECT_EQ(uri.DocName, "c.html");
  EXPECT_EQ(uri.QueryPart, "");
  EXPECT_EQ(uri.Fragment, "");
}

TEST(TIdURI, ComposeAndAsText) {
  TIdURI uri("http://user:pw@host:8080/a/b.html?x=1#top");
  EXPECT_EQ(uri.Compose(true, true), "http://user:pw@host:8080/a/b.html?x=1#top");
  EXPECT_EQ(uri.Compose(false, false), "http://host:8080/a/b.html?x=1");
  EXPECT_EQ(uri.AsText(), "http://host:8080/a/b.html?x=1");
  EXPECT_EQ(uri.FullText, "http://user:pw@host:8080/a/b.html?x=1#top");
  uri.AuthPassword.clear();
  EXPECT_EQ(uri.Compose(true, false), "http://user@host:8080/a/b.html?x=1");
}

TEST(TIdURI, ComposeNamesTheMissingFieldSchemeFirst) {
  TIdURI empty;
  try {
    empty.Compose(false, false);
    FAIL() << "no exception";
  } catch (const EIdURIException& e) {
    EXPECT_EQ(e.Message, "Protocol field is empty");
  }
  TIdURI noHost;
  noHost.SchemeName = "http";
  try {
    noHost.Compose(false, false);
    FAIL() << "no exception";
  } catch (const EIdURIException& e) {
    EXPECT_EQ(e.Message, "Host field is empty");
  }
}

TEST(MergePath, ResolvesRelativePaths) {
  EXPECT_EQ(MergePath("/a/b/", "../c"), "/a/c");
  EXPECT_EQ(MergePath("/a/", "./c"), "/a/./c");
  EXPECT_EQ(MergePath("/a", ""), "/a/");
  EXPECT_EQ(MergePath("/a/b/", "/x/y/"), "/x/y/");  // absolute wins unchanged
  EXPECT_EQ(MergePath("/a/b", "c/"), "/a/b/c/");
  EXPECT_EQ(MergePath("/a//b/", "c//d"), "/a/b/c/d");
  EXPECT_EQ(MergePath("/", ""), "/");
  EXPECT_EQ(MergePath("/a/", "../../c"), "/c");  // cannot climb above the root
  EXPECT_EQ(MergePath("", "c"), "c");
}

}  // namespace
