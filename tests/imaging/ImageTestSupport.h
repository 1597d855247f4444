// Helpers for the imaging tests: pictures with known pixels, PNM files, the reference JPEG tools,
// files in a temporary folder and a reader of JPEG markers.
#pragma once

#include "BmpWriter.h"
#include "QtPrinters.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <vector>

namespace tobrik::test {

// A 24-bit picture, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Picture() = default;
    Picture(int w, int h, Rgb fill = {}) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    bool operator==(const Picture&) const = default;
};

// The pixels of a decoded image, as a Picture.
inline Picture pictureOf(const QImage& image) {
    Picture p(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            p.at(x, y) = {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))};
        }
    return p;
}

// A picture with smooth gradients and some sharp detail, different for each seed.
inline Picture patternPicture(int w, int h, int seed = 1) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int edge = ((x / 5 + y / 3 + seed) % 4 == 0) ? 90 : 0;
            p.at(x, y) = {std::uint8_t((x * 255 / std::max(1, w - 1) + edge) & 0xFF),
                          std::uint8_t((y * 255 / std::max(1, h - 1) + seed * 40) & 0xFF),
                          std::uint8_t(((x * 7 + y * 13) * (seed + 3) + edge) & 0xFF)};
        }
    return p;
}

inline QByteArray ppm(const Picture& p) {
    QByteArray out = QStringLiteral("P6\n%1 %2\n255\n").arg(p.width).arg(p.height).toLatin1();
    for (const Rgb& c : p.pixels) {
        out.append(char(c.r));
        out.append(char(c.g));
        out.append(char(c.b));
    }
    return out;
}

// Reads a binary PPM (P6) or PGM (P5), as the reference tools write them.
inline std::optional<Picture> parsePnm(const QByteArray& data) {
    qsizetype at = 0;
    auto token = [&]() {
        while (at < data.size() && QChar(data[at]).isSpace())
            ++at;
        const qsizetype start = at;
        while (at < data.size() && !QChar(data[at]).isSpace())
            ++at;
        return data.mid(start, at - start);
    };
    const QByteArray magic = token();
    if (magic != "P6" && magic != "P5")
        return std::nullopt;
    const int w = token().toInt(), h = token().toInt(), max = token().toInt();
    ++at; // the single blank after the maximum
    const int channels = magic == "P6" ? 3 : 1;
    if (max != 255 || data.size() - at < qsizetype(w) * h * channels)
        return std::nullopt;
    Picture p(w, h);
    const auto* s = reinterpret_cast<const std::uint8_t*>(data.constData()) + at;
    for (Rgb& c : p.pixels) {
        c = channels == 3 ? Rgb{s[0], s[1], s[2]} : Rgb{s[0], s[0], s[0]};
        s += channels;
    }
    return p;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Byte-for-byte equality of what was made and what was expected. Fails when either side is
// missing or empty, so a failed reference run can never match an empty output; a difference
// names the first differing byte.
inline ::testing::AssertionResult sameBytes(const std::optional<QByteArray>& actual,
                                            const std::optional<QByteArray>& expected) {
    if (!actual || actual->isEmpty())
        return ::testing::AssertionFailure() << "the output is missing or empty";
    if (!expected || expected->isEmpty())
        return ::testing::AssertionFailure() << "the expected bytes are missing or empty";
    const QByteArray& a = *actual;
    const QByteArray& e = *expected;
    const auto at = std::mismatch(a.begin(), a.end(), e.begin(), e.end());
    if (at.first == a.end() && at.second == e.end())
        return ::testing::AssertionSuccess();
    const qsizetype i = at.first - a.begin();
    const auto byteAt = [i](const QByteArray& d) -> std::string {
        if (i >= d.size())
            return "end of data";
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", unsigned(std::uint8_t(d[i])));
        return hex;
    };
    return ::testing::AssertionFailure()
           << "first difference at byte " << i << ": " << byteAt(a) << ", expected " << byteAt(e)
           << " (" << a.size() << " bytes, expected " << e.size() << ")";
}

// The file holds exactly the expected bytes (see sameBytes); a missing file fails.
inline ::testing::AssertionResult fileHolds(const QString& path,
                                            const std::optional<QByteArray>& expected) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << path.toStdString() << " cannot be read";
    return sameBytes(f.readAll(), expected) << " in " << path.toStdString();
}

inline bool writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Runs a tool with input on its standard input; its standard output, or nothing on failure (and
// then why, on the test's output, for the comparison that fails on it).
inline std::optional<QByteArray> runTool(const QString& program, const QStringList& args,
                                         const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    const auto failed = [&](const char* how) -> std::optional<QByteArray> {
        std::fprintf(stderr, "[ tool ] %s %s: %s (%s), exit code %d, %s\n", qPrintable(program),
                     qPrintable(args.join(u' ')), how, qPrintable(p.errorString()), p.exitCode(),
                     p.readAllStandardError().left(500).constData());
        return std::nullopt;
    };
    if (!p.waitForStarted())
        return failed("did not start");
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return failed("did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return failed("failed");
    return p.readAllStandardOutput();
}

// The segments of a JPEG stream up to its scan, in order.
struct JpegSegment {
    int marker = 0;  // 0xC0 for SOF0, 0xE0 for APP0, ...
    QByteArray body; // without the length bytes
};
struct JpegLayout {
    bool startsWithSoi = false;
    bool endsWithEoi = false;
    std::vector<JpegSegment> segments; // up to and including SOS
    std::vector<int> markersAfterScan; // markers met in the entropy-coded data (RSTn, ...)
};

inline JpegLayout parseJpegLayout(const QByteArray& d) {
    JpegLayout out;
    auto byte = [&](qsizetype i) { return int(std::uint8_t(d[i])); };
    out.startsWithSoi = d.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xD8;
    out.endsWithEoi = d.size() >= 2 && byte(d.size() - 2) == 0xFF && byte(d.size() - 1) == 0xD9;
    qsizetype at = 2;
    while (at + 4 <= d.size() && byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        const int length = byte(at + 2) << 8 | byte(at + 3);
        out.segments.push_back({marker, d.mid(at + 4, length - 2)});
        at += 2 + length;
        if (marker == 0xDA)
            break;
    }
    for (; at + 1 < d.size() - 2; ++at)
        if (byte(at) == 0xFF && byte(at + 1) != 0x00)
            out.markersAfterScan.push_back(byte(at + 1));
    return out;
}

} // namespace tobrik::test

namespace tobrik::test {

// The reference encoder and decoder of libjpeg-turbo's tools, found when the tests were
// configured (which fails without them, so no comparison is ever skipped).
struct ReferenceTools {
    QString cjpeg = QStringLiteral(TOBRIK_CJPEG);
    QString djpeg = QStringLiteral(TOBRIK_DJPEG);

    // What the resizer must write for a picture: cjpeg at quality 90, float DCT, baseline tables.
    std::optional<QByteArray> encode90(const QByteArray& ppmOrBmp) const {
        return runTool(cjpeg, {"-quality", "90", "-dct", "float", "-baseline"}, ppmOrBmp);
    }
    std::optional<QByteArray> encode(const QByteArray& ppm, const QStringList& args) const {
        return runTool(cjpeg, args, ppm);
    }
    // A full-size decode with the float IDCT, always as three channels.
    std::optional<Picture> decode(const QByteArray& jpeg) const {
        const auto out = runTool(djpeg, {"-dct", "float", "-rgb", "-ppm"}, jpeg);
        return out ? parsePnm(*out) : std::nullopt;
    }
    std::optional<QByteArray> decodePnm(const QByteArray& jpeg) const {
        return runTool(djpeg, {"-dct", "float", "-ppm"}, jpeg);
    }
};

} // namespace tobrik::test
