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
    for (std::size_t i = 0; i < size; ++i)
        data[i] = result_[data[i]];
}

}  // namespace glyphmill
