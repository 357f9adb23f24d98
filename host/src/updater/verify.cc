// minisign signatures with libsodium. A public-key file is a comment line and Base64 of "Ed", the 8-byte key id and
// the 32-byte key; a signature file is a comment line, Base64 of the algorithm ("Ed": over the bytes, "ED": over
// their BLAKE2b-512 hash), the key id and the 64-byte signature, then the trusted comment line and Base64 of the
// global signature over the signature and the trusted comment's text.
#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "updater/updater.h"

namespace lorvex {
namespace {

std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Lines without their ends; CRLF ends are accepted as well as LF.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t at = text.find('\n');
    std::string_view line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string verify_signature(std::string_view bytes, std::string_view signature_b64, std::string_view pubkey_b64) {
  if (sodium_init() < 0) return "the signature library could not start";
  const std::optional<std::string> key_file = from_base64(pubkey_b64);
  if (!key_file) return "the public key is not Base64";
  const std::vector<std::string_view> key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return "the public key is malformed";
  const std::optional<std::string> key = from_base64(key_lines[1]);
  if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key->compare(0, 2, "Ed") != 0)
    return "the public key is malformed";

  const std::optional<std::string> sig_file = from_base64(signature_b64);
  if (!sig_file) return "the signature is not Base64";
  const std::vector<std::string_view> lines = lines_of(*sig_file);
  if (lines.size() < 4) return "the signature is malformed";
  const std::optional<std::string> sig = from_base64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) return "the signature is malformed";
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return "unknown signature algorithm";
  if (sig->compare(2, 8, *key, 2, 8) != 0) return "the signature was made with another key";

  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) return "the signature has no trusted comment";
  const std::string_view comment = lines[2].substr(kTrusted.size());
  const std::optional<std::string> global = from_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return "the signature is malformed";

  const unsigned char* pk = bytes_of(*key) + 10;
  const std::string_view raw_sig = std::string_view(*sig).substr(10);
  int rc;
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes_of(bytes), bytes.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(bytes_of(raw_sig), hash, sizeof hash, pk);
  } else {
    rc = crypto_sign_verify_detached(bytes_of(raw_sig), bytes_of(bytes), bytes.size(), pk);
  }
  if (rc != 0) return "the signature does not match the package";

  std::string signed_comment(raw_sig);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment), signed_comment.size(), pk) != 0)
    return "the trusted comment's signature does not match";
  return "";
}

}  // namespace lorvex
