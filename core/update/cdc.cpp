#include "core/update/cdc.h"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>

#include "base/hex_text.h"
#include "core/background/thread.h"

namespace tevra::core {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

std::uint64_t splitmix_out(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Fetched once: an implicit fetch on every chunk's initialisation costs more than small chunks.
const EVP_MD* sha256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md != nullptr ? md : EVP_sha256();
}

// The rolling hash doubles at every byte, so after 64 bytes the earlier content has been shifted
// out of all 64 bits: the first cut test (at kMinChunk bytes) depends only on the last 64 bytes.
// The hash of the bytes before that is skipped; the cuts are the same as hashing every byte.
constexpr std::uint32_t kHashFrom = kMinChunk - 64;

}  // namespace

const std::array<std::uint64_t, 256>& gear_table() {
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (std::uint64_t i = 0; i < 256; ++i) t[i] = splitmix_out(kGearSeed + i * kGolden);
        return t;
    }();
    return table;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), sha256_md(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

Digest Sha256::finish() {
    Digest out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), out.data(), &len);
    EVP_DigestInit_ex(ctx_.get(), sha256_md(), nullptr);
    return out;
}

Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 sha;
    sha.update(bytes);
    return sha.finish();
}

std::uint64_t chunk_id(const Digest& digest) {
    std::uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | digest[static_cast<std::size_t>(i)];
    return id;
}

Chunker::Chunker(bool with_ids) : gear_(gear_table().data()), with_ids_(with_ids) {}

void Chunker::finish_chunk() {
    chunks_.push_back({with_ids_ ? chunk_id(sha_.finish()) : 0, length_});
    h_ = 0;
    length_ = 0;
}

void Chunker::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t chunk_start = 0;  // where the current chunk's bytes begin within this piece
    std::uint64_t h = h_;
    std::uint32_t length = length_;
    const std::uint64_t* gear = gear_;

    while (i < n) {
        const std::size_t left = n - i;
        if (length < kHashFrom) {
            std::size_t step = std::min<std::size_t>(left, kHashFrom - length);
            i += step;
            length += static_cast<std::uint32_t>(step);
            continue;
        }
        if (length < kMinChunk - 1) {
            std::size_t step = std::min<std::size_t>(left, kMinChunk - 1 - length);
            for (std::size_t j = 0; j < step; ++j) h = 2 * h + gear[data[i + j]];
            i += step;
            length += static_cast<std::uint32_t>(step);
            continue;
        }
        // Cut tests: the small mask while the chunk (after this byte) is shorter than the switch.
        const bool small = length < kMaskSwitch - 1;
        const std::uint64_t mask = small ? kSmallMask : kLargeMask;
        const std::size_t room = (small ? kMaskSwitch - 1 : kMaxChunk) - length;
        const std::size_t step = std::min(left, room);
        std::size_t j = 0;
        bool cut = false;
        // Eight bytes at a time while no cut is in sight: the hash chain is one add per byte,
        // so the loop's bookkeeping is what limits the speed.
        while (j + 8 <= step) {
            std::uint64_t h1 = 2 * h + gear[data[i + j]];
            std::uint64_t h2 = 2 * h1 + gear[data[i + j + 1]];
            std::uint64_t h3 = 2 * h2 + gear[data[i + j + 2]];
            std::uint64_t h4 = 2 * h3 + gear[data[i + j + 3]];
            std::uint64_t h5 = 2 * h4 + gear[data[i + j + 4]];
            std::uint64_t h6 = 2 * h5 + gear[data[i + j + 5]];
            std::uint64_t h7 = 2 * h6 + gear[data[i + j + 6]];
            std::uint64_t h8 = 2 * h7 + gear[data[i + j + 7]];
            if (std::min({h1, h2, h3, h4, h5, h6, h7, h8}) <= mask) break;
            h = h8;
            j += 8;
        }
        for (; j < step; ++j) {
            h = 2 * h + gear[data[i + j]];
            if (h <= mask) {
                cut = true;
                ++j;
                break;
            }
        }
        i += j;
        length += static_cast<std::uint32_t>(j);
        if (cut || length == kMaxChunk) {
            if (with_ids_) sha_.update({data + chunk_start, i - chunk_start});
            length_ = length;
            finish_chunk();
            chunk_start = i;
            h = 0;
            length = 0;
        }
    }
    if (with_ids_) sha_.update({data + chunk_start, n - chunk_start});
    h_ = h;
    length_ = length;
}

std::vector<ChunkRef> Chunker::finish() {
    if (length_ > 0) finish_chunk();
    return std::move(chunks_);
}

std::vector<ChunkRef> chunk_bytes(std::span<const std::uint8_t> bytes) {
    Chunker chunker;
    chunker.feed(bytes);
    return chunker.finish();
}

namespace {

// Reads `file` to its end in 4 MiB blocks, giving each block to `take`, then closes it.
template <typename F>
Status read_blocks(platform::File file, F&& take) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReadBlock]);
    std::error_code ec;
    for (;;) {
        std::size_t got = file.read({buffer.get(), kReadBlock}, ec);
        if (ec) return Error::disk(ec.message());
        if (got == 0) break;
        take(std::span<const std::uint8_t>(buffer.get(), got));
    }
    file.close(ec);
    return {};
}

// Like `read_blocks`, with the next block read on a second thread while `take` works on the
// current one: chunking costs about as much as reading, so the two overlap. An exception of the
// reader goes on from here, as if this thread had read the block; when `take` throws, the reader
// is stopped and joined.
template <typename F>
Status read_blocks_ahead(platform::File file, F&& take) {
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kReadBlock]};
        std::size_t size = 0;
        bool full = false;
    };
    Slot slots[2];
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done = false;
    std::error_code read_error;
    std::exception_ptr read_failure;

    std::jthread reader =
        start_guarded_thread("the read-ahead of a file", {}, [&](std::stop_token stop) {
            try {
                for (std::size_t n = 0;; ++n) {
                    Slot& slot = slots[n % 2];
                    {
                        std::unique_lock lock(mutex);
                        if (!changed.wait(lock, stop, [&] { return !slot.full; })) return;
                    }
                    std::error_code ec;
                    std::size_t got = file.read({slot.bytes.get(), kReadBlock}, ec);
                    std::lock_guard lock(mutex);
                    if (ec || got == 0) {
                        read_error = ec;
                        done = true;
                        changed.notify_all();
                        return;
                    }
                    slot.size = got;
                    slot.full = true;
                    changed.notify_all();
                }
            } catch (...) {
                std::lock_guard lock(mutex);
                read_failure = std::current_exception();
                done = true;
                changed.notify_all();
            }
        });
    for (std::size_t n = 0;; ++n) {
        Slot& slot = slots[n % 2];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slot.full || done; });
            if (!slot.full) break;
        }
        take(std::span<const std::uint8_t>(slot.bytes.get(), slot.size));
        std::lock_guard lock(mutex);
        slot.full = false;
        changed.notify_all();
    }
    reader.join();
    if (read_failure) std::rethrow_exception(read_failure);
    if (read_error) return Error::disk(read_error.message());
    std::error_code ec;
    file.close(ec);
    return {};
}

}  // namespace

Result<FileHash> hash_file(platform::File file) {
    Sha256 sha;
    FileHash out;
    Status read = read_blocks(std::move(file), [&](std::span<const std::uint8_t> block) {
        sha.update(block);
        out.length += block.size();
    });
    if (!read) return read.error();
    out.digest = sha.finish();
    return out;
}

Result<std::vector<ChunkRef>> chunk_file(platform::File file) {
    Chunker chunker;
    Status read = read_blocks_ahead(
        std::move(file), [&](std::span<const std::uint8_t> block) { chunker.feed(block); });
    if (!read) return read.error();
    return chunker.finish();
}

std::string sha_hex(std::span<const std::uint8_t> bytes) { return base::lower_hex(bytes); }

bool sha_hex_equals(std::string_view text, const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (text.size() != digest.size() * 2) return false;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (text[2 * i] != kDigits[digest[i] >> 4] ||
            text[2 * i + 1] != kDigits[digest[i] & 0x0F]) {
            return false;
        }
    }
    return true;
}

}  // namespace tevra::core
