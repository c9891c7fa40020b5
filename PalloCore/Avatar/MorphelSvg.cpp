/*
 * Writes a figure, or single pieces of it, as SVG text. The helpers append to one std::string,
 * which the public methods pass down and convert to QString at the end, so numbers, path data and
 * colours look the same in the full image as when asked for alone. Everything appended is ASCII,
 * which is why the Latin-1 conversion loses nothing.
 */
#include "PalloCore/Avatar/Morphel.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

void appendNumber(std::string &out, double value)
{
    if (value == 0) { // also -0
        out += '0';
        return;
    }
    // Fixed notation with the fewest digits that read back as the same double: an integral
    // value has no decimal point, and no value gets an exponent.
    char buffer[400];
    // A finite double needs at most a sign, "0." and 324 decimals here, or 309 integer digits, so
    // the buffer holds it and the error code is not read.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr);
}

void appendPathData(std::string &out, const Morphel::Path &path)
{
    using Kind = Morphel::Segment::Kind;
    for (const Morphel::Segment &segment : path) {
        char letter = 'Z';
        switch (segment.kind) {
        case Kind::move:
            letter = 'M';
            break;
        case Kind::line:
            letter = 'L';
            break;
        case Kind::horizontal:
            letter = 'H';
            break;
        case Kind::vertical:
            letter = 'V';
            break;
        case Kind::quad:
            letter = 'Q';
            break;
        case Kind::cubic:
            letter = 'C';
            break;
        case Kind::close:
            letter = 'Z';
            break;
        }
        // The letter parts a command from the one before, so spaces stand only between numbers: a
        // move to (10, 20.5) and a close become M10 20.5Z.
        out += letter;
        const int count = segment.payloadCount();
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out += ' ';
            appendNumber(out, segment.values[size_t(i)]);
        }
    }
}

void appendHex(std::string &out, const Morphel::RGB &colour)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += '#';
    for (const double channel : {colour.red, colour.green, colour.blue}) {
        const double scaled = std::round(channel * 255); // halves away from zero
        // The negated test also catches NaN, whose cast to int would be undefined. A channel of
        // 0.5 scales to 127.5, rounds to 128 and is written as 80.
        const int code = !(scaled >= 0) ? 0 : scaled > 255 ? 255 : static_cast<int>(scaled);
        out += digits[code >> 4];
        out += digits[code & 0xF];
    }
}

void appendPlateElement(std::string &out, Morphel::Plate plate, const Morphel::RGB &colour)
{
    // 4 * (sqrt(2) - 1) / 3, the usual factor for a circle made of four cubics.
    static constexpr double circleFactor = 0.5522847498307936;
    if (plate == Morphel::Plate::none)
        return; // no element at all
    out += "<path d=\"";
    switch (plate) {
    case Morphel::Plate::none:
        break;
    case Morphel::Plate::square:
        out += "M0 0H100V100H0Z";
        break;
    case Morphel::Plate::circle:
        appendPathData(out, Morphel::superellipsePathWithFactor(50, 50, 50, 50, circleFactor, 0));
        break;
    case Morphel::Plate::squircle:
        // Factor 1 puts both controls of a quarter on the box's corner, so the curve's middle
        // reaches 50 + 50 * 7/8 = 93.75 each way, where the circle's reaches about 85.4.
        appendPathData(out, Morphel::superellipsePathWithFactor(50, 50, 50, 50, 1, 0));
        break;
    }
    out += "\" fill=\"";
    appendHex(out, colour);
    out += "\"/>";
}

} // namespace

QString Morphel::RGB::hex() const
{
    std::string out;
    appendHex(out, *this);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString Morphel::svgNumber(double value)
{
    std::string out;
    appendNumber(out, value);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString Morphel::pathData(const Path &path)
{
    std::string out;
    appendPathData(out, path);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString Morphel::plateElement(Plate plate, const RGB &colour)
{
    std::string out;
    appendPlateElement(out, plate, colour);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString Morphel::svg(Plate plateShape) const
{
    std::string out;
    out.reserve(2048);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">";
    // SVG paints in document order, so the plate comes first and the eyes last. plateShape is the
    // argument, plate the member with its colour.
    appendPlateElement(out, plateShape, plate);
    out += "<g fill=\"";
    appendHex(out, head);
    out += "\">";
    // Discs and outlines inherit the group's fill, so where they overlap they read as one shape.
    for (const Disc &disc : discs) {
        out += "<circle cx=\"";
        appendNumber(out, disc.cx);
        out += "\" cy=\"";
        appendNumber(out, disc.cy);
        out += "\" r=\"";
        appendNumber(out, disc.r);
        out += "\"/>";
    }
    for (const Path &path : outlines) {
        out += "<path d=\"";
        appendPathData(out, path);
        out += "\"/>";
    }
    out += "</g><g fill=\"";
    appendHex(out, eye);
    out += "\">";
    for (const Path &path : eyes) {
        out += "<path d=\"";
        appendPathData(out, path);
        out += "\"/>";
    }
    out += "</g></svg>";
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}
