#include "ByteTable.h"

#include <stdexcept>

#include "ConvertByte.h"

namespace glyphmill {

bool TByteTable::Available(TKernel kernel) {
#if defined(__x86_64__)
    // Makes the checks safe even from another static object's constructor.
    __builtin_cpu_init();
#endif
    switch (kernel) {
    case TKernel::Scalar:
        return true;
#if defined(__x86_64__)
    // The checks include the system's support for the wider registers.
    case TKernel::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case TKernel::Avx512Vbmi:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("popcnt");
#endif
    default:
        return false;
    }
}

TKernelFunction TByteTable::FunctionOf(TKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
    case TKernel::Avx2:
        return ConvertAvx2;
    case TKernel::Avx512Vbmi:
        return ConvertAvx512Vbmi;
#endif
    default:
        return ConvertScalar;
    }
}

TByteTable::TKernel TByteTable::Best() {
    static const TKernel best = Available(TKernel::Avx512Vbmi) ? TKernel::Avx512Vbmi
                                : Available(TKernel::Avx2)     ? TKernel::Avx2
                                                               : TKernel::Scalar;
    return best;
}

void TByteTable::UseKernel(TKernel kernel) {
    if (!Available(kernel))
        throw std::invalid_argument("this processor cannot run the requested conversion kernel");
    kernel_ = kernel;
    function_ = FunctionOf(kernel);
}

void TByteTable::Update(const TConvertOptions& options) {
    if (compiledFrom_ == options)
        return;
    std::array<std::uint8_t, 256> results{};
    std::array<bool, 256> fails{};
    std::string failure;
    for (int b = 0; b < 256; ++b) {
        try {
            results[b] = ConvertByte(static_cast<std::uint8_t>(b), options);
        } catch (const EConvertError& e) {
            // The parse that failed depends on the options only, so the message is the same
            // for every failing entry.
            fails[b] = true;
            failure = e.what();
        }
    }
    Assign(results, fails, failure);
    compiledFrom_ = options;
}

void TByteTable::Assign(const std::array<std::uint8_t, 256>& results, const std::array<bool, 256>& fails,
                        const std::string& failure) {
    compiledFrom_.reset();
    lookup_.result = results;
    lookup_.failBits.fill(0);
    anyFails_ = false;
    for (int b = 0; b < 256; ++b)
        if (fails[b]) {
            lookup_.failBits[b / 8] |= static_cast<std::uint8_t>(1 << (b % 8));
            anyFails_ = true;
        }
    lookup_.DeriveSlices();
    failure_ = failure;
}

TKernelResult TByteTable::Run(std::uint8_t* data, std::size_t size, bool countChanges) const {
    // A table without failing entries skips the check.
    const TKernelResult result = function_(lookup_, data, size, anyFails_, countChanges);
    if (result.failed)
        throw EConvertError(failure_);
    return result;
}

void TByteTable::Convert(std::uint8_t* data, std::size_t size) const {
    Run(data, size, false);
}

std::size_t TByteTable::ConvertCountingChanges(std::uint8_t* data, std::size_t size) const {
    return Run(data, size, true).changed;
}

}  // namespace glyphmill
