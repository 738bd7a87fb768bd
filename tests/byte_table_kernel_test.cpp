// Every block kernel against a plain per-byte look-up of the table: same bytes, same count of
// changes, same exception, on random tables and on blocks of every length up to 300 at several
// alignments.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteTable.h"
#include "ConvertByte.h"

namespace glyphmill {
namespace {

using TKernel = TByteTable::TKernel;
using TBytes = std::vector<std::uint8_t>;

const char* NameOf(TKernel kernel) {
    const TKernelEntry* entry = FindKernel(kernel);
    return entry != nullptr ? entry->name : "?";
}

// Every kernel of the build's list, the ones this processor cannot run included.
std::vector<TKernel> AllKernels() {
    std::vector<TKernel> all;
    for (const TKernelEntry& entry : Kernels())
        all.push_back(entry.id);
    return all;
}

struct TEntries {
    std::array<std::uint8_t, 256> results{};
    std::array<bool, 256> fails{};
};

// Half the entries keep their byte, so that counting has something to tell apart; each entry
// fails with the given odds.
TEntries RandomEntries(std::mt19937& random, double failOdds) {
    TEntries e;
    std::bernoulli_distribution keep(0.5), fail(failOdds);
    for (int b = 0; b < 256; ++b) {
        e.results[b] = keep(random) ? static_cast<std::uint8_t>(b) : static_cast<std::uint8_t>(random());
        e.fails[b] = fail(random);
    }
    return e;
}

// What a call left behind: the whole buffer (so that a write outside the block shows), the
// count, and the exception.
struct TOutcome {
    TBytes buffer;
    std::optional<std::size_t> changed;
    std::string error;

    bool operator==(const TOutcome&) const = default;
};

TOutcome ConvertCopy(const TByteTable& table, TBytes buffer, std::size_t offset, std::size_t size, bool counting) {
    TOutcome out;
    try {
        if (counting)
            out.changed = table.ConvertCountingChanges(buffer.data() + offset, size);
        else
            table.Convert(buffer.data() + offset, size);
        // Where a failing byte stops the conversion the bytes are unspecified; elsewhere not.
        out.buffer = std::move(buffer);
    } catch (const EConvertError& e) {
        out.error = std::string("EConvertError: ") + e.what();
    } catch (const std::exception& e) {
        out.error = std::string("other: ") + e.what();
    }
    return out;
}

// What the table's entries say a call must leave behind, one byte at a time.
TOutcome Expected(const TEntries& entries, TBytes buffer, std::size_t offset, std::size_t size, bool counting) {
    TOutcome out;
    std::size_t changed = 0;
    for (std::size_t i = offset; i < offset + size; ++i) {
        if (entries.fails[buffer[i]]) {
            out.error = "EConvertError: bad number";
            return out;
        }
        changed += entries.results[buffer[i]] != buffer[i];
        buffer[i] = entries.results[buffer[i]];
    }
    if (counting)
        out.changed = changed;
    out.buffer = std::move(buffer);
    return out;
}

std::ostream& operator<<(std::ostream& os, const TOutcome& o) {
    os << "error '" << o.error << "' changed " << (o.changed ? std::to_string(*o.changed) : "-") << " bytes";
    for (const auto b : o.buffer)
        os << ' ' << int{b};
    return os;
}

class ByteTableKernelTest : public testing::TestWithParam<TKernel> {
protected:
    void SetUp() override {
        if (!TByteTable::Available(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << NameOf(GetParam()) << " kernel";
    }
};

TEST_P(ByteTableKernelTest, AgreesWithAPlainLookUpOnEveryLengthAlignmentAndTable) {
    std::mt19937 random(20261215);
    const double failOdds[] = {0.0, 0.0, 1.0 / 256, 0.02, 0.5};
    const std::size_t alignments[] = {0, 1, 31, 32, 63};
    constexpr std::size_t kGuard = 80;  // beyond the widest vector on either side
    for (const double odds : failOdds) {
        TEntries entries = RandomEntries(random, odds);
        // Zero is what a vector load past the block's end reads in: it must not count there.
        if (odds == 0.02)
            entries.fails[0] = true;
        TByteTable table;
        table.UseKernel(GetParam());
        table.Assign(entries.results, entries.fails, "bad number");
        TBytes clean;  // bytes that do not fail
        for (int b = 0; b < 256; ++b)
            if (!entries.fails[b])
                clean.push_back(static_cast<std::uint8_t>(b));
        std::vector<std::uint8_t> failing;
        for (int b = 0; b < 256; ++b)
            if (entries.fails[b])
                failing.push_back(static_cast<std::uint8_t>(b));

        for (std::size_t size = 0; size <= 300; ++size) {
            for (const std::size_t align : alignments) {
                // 64-byte aligned storage, so that `align` is the block's true alignment.
                std::vector<std::uint8_t> storage(kGuard + align + size + kGuard + 64);
                const std::size_t skew = (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64;
                for (auto& b : storage)
                    b = static_cast<std::uint8_t>(random());
                const std::size_t offset = skew + kGuard + align;
                for (std::size_t i = 0; i < size; ++i)
                    storage[offset + i] = clean[random() % clean.size()];

                std::vector<TBytes> blocks = {storage};
                if (!failing.empty() && size > 0) {
                    // One failing byte, at the last place (in any tail) and at a random one.
                    for (const std::size_t at : {size - 1, static_cast<std::size_t>(random() % size)}) {
                        TBytes dirty = storage;
                        dirty[offset + at] = failing[random() % failing.size()];
                        blocks.push_back(dirty);
                    }
                }
                for (const auto& block : blocks)
                    for (const bool counting : {false, true}) {
                        const TOutcome want = Expected(entries, block, offset, size, counting);
                        const TOutcome got = ConvertCopy(table, block, offset, size, counting);
                        ASSERT_EQ(got, want) << "fail odds " << odds << " size " << size << " alignment " << align
                                             << (counting ? " counting" : "") << " block starts at " << offset;
                    }
            }
        }
    }
}

TEST_P(ByteTableKernelTest, AgreesWithConvertByteOnEveryByteOfALargeBlock) {
    // Every byte value in every position of a 64-lane vector, through a table built from options.
    const TConvertOptions options{.FargusToDos = true, .FoldYo = true, .RusToDos = true, .ReplaceEnabled = true,
                                  .ReplaceFromText = "200", .ReplaceToText = "7", .CodePage = cpDosToKoi};
    TByteTable table;
    table.UseKernel(GetParam());
    table.Update(options);
    TBytes block(256 * 65), want(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i % 256 + i / 256);
        want[i] = ConvertByte(block[i], options);
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < block.size(); ++i)
        changed += block[i] != want[i];
    EXPECT_EQ(table.ConvertCountingChanges(block.data(), block.size()), changed);
    EXPECT_EQ(block, want);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ByteTableKernelTest,
                         testing::ValuesIn(AllKernels()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST(ByteTableKernelChoiceTest, ANewTableUsesTheWidestAvailableKernel) {
    for (const TKernel k : AllKernels()) {
        if (TByteTable::Available(k)) {
            EXPECT_GE(static_cast<int>(TByteTable::Best()), static_cast<int>(k)) << NameOf(k);
        }
    }
    EXPECT_TRUE(TByteTable::Available(TByteTable::Best()));
    EXPECT_EQ(TByteTable().Kernel(), TByteTable::Best());
}

TEST(ByteTableKernelChoiceTest, AnUnavailableKernelIsRefused) {
    for (const TKernel k : {TKernel::Avx2, TKernel::Avx512Vbmi}) {
        if (!TByteTable::Available(k)) {
            TByteTable table;
            EXPECT_THROW(table.UseKernel(k), std::invalid_argument) << NameOf(k);
            EXPECT_EQ(table.Kernel(), TByteTable::Best());
            return;
        }
    }
    GTEST_SKIP() << "this processor can run every kernel";
}

TEST(ByteTableAssignTest, AssignedEntriesApplyAndTheNextUpdateRecompiles) {
    TConvertOptions options;
    options.CodePage = cpWinToDos;
    TByteTable table;
    table.Update(options);
    std::array<std::uint8_t, 256> results{};
    results.fill('z');
    std::array<bool, 256> fails{};
    fails['!'] = true;
    table.Assign(results, fails, "no such number");

    TBytes block = {'a', 0xC0};
    EXPECT_EQ(table.ConvertCountingChanges(block.data(), block.size()), 2u);
    EXPECT_EQ(block, (TBytes{'z', 'z'}));
    std::uint8_t bang = '!';
    try {
        table.Convert(&bang, 1);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "no such number");
    }

    table.Update(options);  // the same options as before Assign
    block = {'a', 0xC0};
    table.Convert(block.data(), block.size());
    EXPECT_EQ(block, (TBytes{'a', ConvertByte(0xC0, options)}));
}

}  // namespace
}  // namespace glyphmill
