/*
 * Checks how a request path is turned into an embedded file, which content type a key gets, and
 * that packed bytes unpack to the same text or fail. The lookup runs on small hand-made tables,
 * where each fallback has a known answer, and then on the built table, whose entries are passed on
 * to the decompressor. The last test pins fixed values of the manifest.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "manifest/assets.h"
#include "manifest/manifest.h"

namespace lorvex::manifest {
namespace {

TEST(Assets, LookupFallbacks) {
  // All entries share one byte and have size 0, because the lookup is judged only by the key of
  // the entry it returns.
  static const unsigned char x = 0;
  const EmbeddedFile table[] = {
      {"/index.html", &x, 0}, {"/bundle.js", &x, 0}, {"/settings.html", &x, 0}, {"/docs/index.html", &x, 0},
  };
  struct Row {
    const char* path;
    const char* key;
  };
  const Row rows[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/bundle.js", "/bundle.js"},
      {"bundle.js", "/bundle.js"},
      {"/settings", "/settings.html"},          // ".html" appended
      {"/docs", "/docs/index.html"},            // folder index
      {"/docs/", "/docs/index.html"},
      {"/Index.html", "/index.html"},           // keys match with case: falls back to the main page
      {"/missing.js", "/index.html"},           // unknown script answers the main page
      {"/bundle.js/../x", "/index.html"},
  };
  for (const Row& r : rows) {
    const EmbeddedFile* f = find_asset(table, r.path);
    ASSERT_NE(f, nullptr) << r.path;
    EXPECT_STREQ(f->key, r.key) << r.path;
  }
  // Without "/index.html" the last fallback has no entry to give, so an unknown path must answer
  // null and not some other file.
  const EmbeddedFile no_index[] = {{"/bundle.js", &x, 0}};
  EXPECT_EQ(find_asset(no_index, "/x"), nullptr);
}

TEST(Assets, ContentTypes) {
  // Extensions match with case, so "/a.JS" gets the general type, and the dot in "/dir.v1/file"
  // belongs to a folder and starts no extension.
  const std::pair<const char*, const char*> rows[] = {
      {"/index.html", "text/html"}, {"/bundle.js", "text/javascript"}, {"/style.css", "text/css"},
      {"/a.JS", "application/octet-stream"}, {"/noext", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
  };
  for (auto [key, type] : rows) EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(Assets, BrotliRoundTripAndDamage) {
  std::string text(200000, 'a');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  std::string packed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // The encoder takes the capacity in this variable and leaves the packed length there, so the
  // buffer is cut only after the call; otherwise its zero padding would count as part of the
  // stream.
  size_t size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  packed.resize(size);
  auto out = brotli_decompress(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, text);
  // Half a stream must give no value at all, not the part that could be unpacked.
  EXPECT_FALSE(brotli_decompress(reinterpret_cast<const unsigned char*>(packed.data()), packed.size() / 2));
  const std::string junk = "not brotli at all";
  EXPECT_FALSE(brotli_decompress(reinterpret_cast<const unsigned char*>(junk.data()), junk.size()));
}

TEST(Assets, BuiltTableHoldsThePagesAndTheyDecompress) {
  for (const char* key : {"/index.html", "/bundle.js", "/settings.html", "/settings.js", "/overlay.html",
                          "/overlay.js"}) {
    const EmbeddedFile* f = find_asset(asset_table(), key);
    ASSERT_NE(f, nullptr);
    // A non-null result proves little here, since an absent page would be answered with
    // "/index.html"; comparing the key shows that the page itself is in the table.
    EXPECT_STREQ(f->key, key);
    EXPECT_TRUE(brotli_decompress(f->data, f->size).has_value()) << key;
  }
}

TEST(Manifest, PolicyIconAndIdentity) {
  const std::string_view csp = content_security_policy();
  for (const char* piece : {"default-src 'self'", "connect-src ipc: asset:", "base-uri 'none'",
                            "form-action 'none'", "img-src 'self' asset: data:"})
    EXPECT_NE(csp.find(piece), std::string_view::npos) << piece;
  // Without a script-src of its own, the policy governs scripts by default-src 'self'; adding one
  // would replace that rule for scripts.
  EXPECT_EQ(csp.find("script-src"), std::string_view::npos);

  const Icon icon = default_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  EXPECT_NE(icon.rgba, nullptr);
  EXPECT_EQ(kVersion, "1.0.12");
  EXPECT_EQ(kIdentifier, "LorvexMD");
}

}  // namespace
}  // namespace lorvex::manifest
