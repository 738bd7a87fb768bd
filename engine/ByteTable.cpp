#include "ByteTable.h"

#include "ConvertByte.h"

namespace glyphmill {

void TByteTable::Update(const TConvertOptions& options) {
    if (compiledFrom_ == options)
        return;
    anyFails_ = false;
    for (int b = 0; b < 256; ++b) {
        try {
            result_[b] = ConvertByte(static_cast<std::uint8_t>(b), options);
            fails_[b] = false;
        } catch (const EConvertError& e) {
            // The parse that failed depends on the options only, so the message is the same
            // for every failing entry.
            result_[b] = 0;
            fails_[b] = true;
            anyFails_ = true;
            failure_ = e.what();
        }
    }
    compiledFrom_ = options;
}

void TByteTable::Convert(std::uint8_t* data, std::size_t size) const {
    if (anyFails_) {
        for (std::size_t i = 0; i < size; ++i)
            if (fails_[data[i]])
                throw EConvertError(failure_);
    }
    // Eight look-ups before eight stores: a store can then never hold up the next load.
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint8_t* p = data + i;
        const std::uint8_t b0 = result_[p[0]], b1 = result_[p[1]], b2 = result_[p[2]], b3 = result_[p[3]];
        const std::uint8_t b4 = result_[p[4]], b5 = result_[p[5]], b6 = result_[p[6]], b7 = result_[p[7]];
        p[0] = b0, p[1] = b1, p[2] = b2, p[3] = b3, p[4] = b4, p[5] = b5, p[6] = b6, p[7] = b7;
    }
    for (; i < size; ++i)
        data[i] = result_[data[i]];
}

}  // namespace glyphmill
