// Addresses split into their parts, composing them again, and merging paths.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "http/IdException.h"
#include "http/IdURI.h"
#include "tests/support/Failures.h"

namespace {

struct Parts {
  std::string scheme, user, password, host, port, dir, doc, query, fragment;
  bool operator==(const Parts&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Parts& p) {
    return out << p.scheme << "|" << p.user << "|" << p.password << "|" << p.host << "|" << p.port
               << "|" << p.dir << "|" << p.doc << "|" << p.query << "|" << p.fragment;
  }
};

Parts PartsOf(const TIdURI& uri) {
  return {uri.SchemeName, uri.AuthUser, uri.AuthPassword, uri.HostName, uri.PortText,
          uri.DirPath,    uri.DocName,  uri.QueryPart,    uri.Fragment};
}

TEST(TIdURI, SplitsAddressesIntoTheirParts) {
  struct Case {
    const char* text;
    Parts parts;  // scheme, user, password, host, port, directory, document, query, fragment
  } cases[] = {
      // The lookup address.
      {"http://host/artist/song-title.html",
       {"http", "", "", "host", "", "/artist/", "song-title.html", "", ""}},
      // A host alone has the root as its directory.
      {"http://host", {"http", "", "", "host", "", "/", "", "", ""}},
      {"http://user:secret@host:8080/a/b.html?x=1#top",
       {"http", "user", "secret", "host", "8080", "/a/", "b.html", "?x=1", "top"}},
      // A password without a user name is dropped.
      {"http://:secret@host/a.html", {"http", "", "", "host", "", "/", "a.html", "", ""}},
      // The fragment is cut from the document.
      {"http://host/a/b.html#frag", {"http", "", "", "host", "", "/a/", "b.html", "", "frag"}},
      // A query without a slash stays in the host.
      {"http://host?x=1", {"http", "", "", "host?x=1", "", "/", "", "", ""}},
      // "=" starts the parameters when there is no "?".
      {"http://host/a/b=c.html", {"http", "", "", "host", "", "/a/", "b", "=c.html", ""}},
      // A "#" inside the directory is sent.
      {"http://host/x#y/z.html", {"http", "", "", "host", "", "/x#y/", "z.html", "", ""}},
      // Backslashes become slashes; case stays.
      {"HTTP://HOST/A\\B.html", {"HTTP", "", "", "HOST", "", "/A/", "B.html", "", ""}},
      // A relative text keeps a "#" in the document; after a query it starts the fragment.
      {"b.html#x", {"", "", "", "", "", "", "b.html#x", "", ""}},
      {"a/b/c.html?q#f", {"", "", "", "", "", "a/b/", "c.html", "?q", "f"}},
  };
  for (const Case& c : cases) EXPECT_EQ(PartsOf(TIdURI(c.text)), c.parts) << c.text;
  EXPECT_EQ(TIdURI("HTTP://HOST/A\\B.html").FullText, "HTTP://HOST/A/B.html");
}

TEST(TIdURI, LookupBytesPassThroughUnchanged) {
  // Accented Windows-1252 letters, "%" and blanks are the caller's business: no encoding.
  const std::string address =
      "http://letras.example/trio-flor-e-caf\xE9/can\xE7\xE3o do mar%20x.html";
  TIdURI uri(address);
  EXPECT_EQ(PartsOf(uri), (Parts{"http", "", "", "letras.example", "", "/trio-flor-e-caf\xE9/",
                                 "can\xE7\xE3o do mar%20x.html", "", ""}));
  EXPECT_EQ(uri.Compose(false, false), address);
}

TEST(TIdURI, ReparsingClearsEveryPart) {
  TIdURI uri("http://u:p@host:81/a/b.html?q#f");
  uri.Parse("c.html");
  EXPECT_EQ(PartsOf(uri), (Parts{"", "", "", "", "", "", "c.html", "", ""}));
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
  EXPECT_EQ(test::MessageOf<EIdURIException>([&] { empty.Compose(false, false); }),
            "Protocol field is empty");
  TIdURI noHost;
  noHost.SchemeName = "http";
  EXPECT_EQ(test::MessageOf<EIdURIException>([&] { noHost.Compose(false, false); }),
            "Host field is empty");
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

TEST(ResolveReference, ReadsARedirectsLocationAsRfc3986Does) {
  // The examples of RFC 3986 section 5.4, without their fragments, and the abnormal ones.
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g?y#s", "http://a/b/c/g?y"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"https://other:8443/x/../y.html", "https://other:8443/y.html"},
      // Bytes pass as they are: nothing is decoded or encoded.
      {"can\xE7\xE3o%20nova.html", "http://a/b/c/can\xE7\xE3o%20nova.html"},
  };
  for (const auto& [reference, resolved] : cases)
    EXPECT_EQ(ResolveReference(base, reference), resolved) << reference;
  EXPECT_EQ(ResolveReference("http://host:8080", "a.html"), "http://host:8080/a.html");
}

}  // namespace
