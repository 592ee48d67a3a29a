#pragma once

// What the fuzz targets share: a check that stops the run on a broken property (a fault that is not
// a crash), the fixed identity and key that sealed inputs are opened with, and a reader that takes
// an input apart into pieces.

#include "crypto/PrivateIdentity.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// Both the fuzzing engine and the replay driver take an abort as a finding and keep the input.
#define FUZZ_CHECK(condition) ((condition) ? void() : fuzz::failed(#condition, __FILE__, __LINE__))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

[[noreturn]] void failed(const char* condition, const char* file, int line);

// One identity for every run, so that a sealed seed stays openable.
const PrivateIdentity& identity();
// The vault key the vault box target opens with (32 bytes).
QByteArray vaultKey();

// Hands out an input from the front: one byte, or a piece up to the next line feed.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_rest(reinterpret_cast<const char*>(data), qsizetype(size)) {}

    bool empty() const { return m_rest.isEmpty(); }
    // The first byte (0 when none is left).
    quint8 byte();
    // Up to the next line feed (which is dropped), or everything left.
    QByteArray line();
    QByteArray rest();

private:
    QByteArrayView m_rest;
};

} // namespace fuzz
