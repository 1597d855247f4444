// The imaging benchmark's program: makes its own test pictures and calls the resizer directly.
//   imaging_bench picture W H SEED OUT.ppm|OUT.bmp   a photo-like picture, PPM or 24-bit BMP
//   imaging_bench resize SRC DST WIDTH [every-block]  one ResizeImageFile call (ProW); every-block:
//                                                     a JPEG's every block transformed, also those
//                                                     no sampled pixel reads
//   imaging_bench batch SRCDIR DSTDIR WIDTH           ResizeImageFile over SRCDIR/*.jpg, sorted
//   imaging_bench pairs ADIR BDIR DSTDIR WIDTH        the same over ADIR/*.jpg and BDIR/*.jpg, a
//                                                     file of each in turn, timed apart
//   imaging_bench preview TMPDIR FILE...              the preview of each file, as a .jpg and as a
//                                                     .bmp, timed one by one
// resize and batch print the seconds they took and the peak resident size, as
// "seconds=<s> maxrss_kib=<k>"; pairs prints "a_seconds=<s> b_seconds=<s>"; preview prints
// "files=<n> max_seconds=<s> slowest=<file>".
#include "imaging/Preview.h"
#include "imaging/ResizeImageFile.h"
#include "imaging/ResizeToFile.h"
#include "platform/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <sys/resource.h>
#include <vector>

namespace {

long maxRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Smooth colour fields, a mid-frequency texture and fine noise: it compresses about as a photo
// does, so that decoding has realistic entropy-coded data to get through. Every wave is split
// into a column and a row factor (sin(a + b) = sin a cos b + cos a sin b), so a 24-megapixel
// picture takes a moment, not many seconds.
struct Wave {
    std::vector<double> sx, cx, sy, cy;
    Wave(int w, int h, double kx, double ky, double phase) : sx(w), cx(w), sy(h), cy(h) {
        for (int x = 0; x < w; ++x)
            sx[x] = std::sin(kx * x + phase), cx[x] = std::cos(kx * x + phase);
        for (int y = 0; y < h; ++y)
            sy[y] = std::sin(ky * y), cy[y] = std::cos(ky * y);
    }
    double sin(int x, int y) const { return sx[x] * cy[y] + cx[x] * sy[y]; } // sin(kx x + ky y)
    double cos(int x, int y) const { return cx[x] * cy[y] - sx[x] * sy[y]; }
};

std::vector<std::uint8_t> picture(int w, int h, unsigned seed) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    std::uint32_t noise = seed * 2654435761u + 1;
    const double fx = 6.0 / w, fy = 5.0 / h;
    const Wave base1(w, h, fx, 0, seed), base2(w, h, 0, -fy * 1.3, 0);
    const Wave tex1(w, h, 0.21, 0.13, 0), tex2(w, h, -0.05, 0.17, 0);
    const Wave green(w, h, fx, fy * 2, 0), blue(w, h, fx * 1.7, -fy, 0);
    const double seedCos = std::cos(-double(seed)), seedSin = std::sin(-double(seed));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = rgb.data() + std::size_t(y) * w * 3;
        for (int x = 0; x < w; ++x, p += 3) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28) - 8; // -8 .. 7
            // cos(-fy 1.3 y - seed)
            const double c2 = base2.cos(0, y) * seedCos - base2.sin(0, y) * seedSin;
            const double base = base1.sin(x, 0) * c2;
            const double texture = tex1.sin(x, y) * tex2.sin(x, y);
            const int r = int(128 + 80 * base + 30 * texture) + n;
            const int g = int(120 + 70 * green.sin(x, y) + 25 * texture) + n / 2;
            const int b = int(110 + 60 * blue.cos(x, y) - 20 * texture) + n;
            p[0] = std::uint8_t(std::clamp(r, 0, 255));
            p[1] = std::uint8_t(std::clamp(g, 0, 255));
            p[2] = std::uint8_t(std::clamp(b, 0, 255));
        }
    }
    return rgb;
}

void put16(QByteArray& out, std::uint32_t v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8 & 0xFF));
}
void put32(QByteArray& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

bool writePicture(int w, int h, unsigned seed, const QString& path) {
    const std::vector<std::uint8_t> rgb = picture(w, h, seed);
    QByteArray out;
    if (path.endsWith(".bmp", Qt::CaseInsensitive)) {
        const std::uint32_t stride = (std::uint32_t(w) * 3 + 3) / 4 * 4;
        out.reserve(qsizetype(54 + std::size_t(stride) * h));
        out.append("BM", 2);
        put32(out, 54 + stride * std::uint32_t(h));
        put32(out, 0);
        put32(out, 54);
        for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(h)})
            put32(out, v);
        put16(out, 1);
        put16(out, 24);
        for (std::uint32_t v : {0u, stride * std::uint32_t(h), 0u, 0u, 0u, 0u})
            put32(out, v);
        QByteArray row(qsizetype(stride), '\0');
        for (int y = h - 1; y >= 0; --y) {
            const std::uint8_t* p = rgb.data() + std::size_t(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                row[3 * x] = char(p[3 * x + 2]);
                row[3 * x + 1] = char(p[3 * x + 1]);
                row[3 * x + 2] = char(p[3 * x]);
            }
            out.append(row);
        }
    } else {
        out = QStringLiteral("P6\n%1 %2\n255\n").arg(w).arg(h).toLatin1();
        out.append(reinterpret_cast<const char*>(rgb.data()), qsizetype(rgb.size()));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

tobrik::ResizeSettings toWidth(const QString& width) {
    return {tobrik::ResizeMode::ProportionalWidth, width, QString()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    try {
        if (a.size() == 6 && a[1] == "picture")
            return writePicture(a[2].toInt(), a[3].toInt(), a[4].toUInt(), a[5]) ? 0 : 1;
        if ((a.size() == 5 || (a.size() == 6 && a[5] == "every-block")) && a[1] == "resize") {
            tobrik::ScaleWork work;
            work.limit = tobrik::imagingMemoryLimit();
            work.skipUnreadBlocks = a.size() == 5;
            QElapsedTimer t;
            t.start();
            tobrik::ResizeImageFile(a[2], a[3], toWidth(a[4]), work);
            std::printf("seconds=%.4f maxrss_kib=%ld\n", t.nsecsElapsed() / 1e9, maxRssKib());
            return 0;
        }
        if (a.size() == 5 && a[1] == "batch") {
            const QDir source(a[2]);
            const QStringList names =
                source.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
            QElapsedTimer t;
            t.start();
            for (const QString& name : names)
                tobrik::ResizeImageFile(source.filePath(name), QDir(a[3]).filePath(name),
                                        toWidth(a[4]));
            std::printf("seconds=%.4f maxrss_kib=%ld files=%lld\n", t.nsecsElapsed() / 1e9,
                        maxRssKib(), static_cast<long long>(names.size()));
            return 0;
        }
        if (a.size() == 6 && a[1] == "pairs") {
            // File by file in turn, so that whatever else the machine does falls on both alike.
            const QStringList names =
                QDir(a[2]).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
            double seconds[2] = {0, 0};
            QElapsedTimer t;
            for (const QString& name : names)
                for (int side = 0; side < 2; ++side) {
                    t.start();
                    tobrik::ResizeImageFile(QDir(a[2 + side]).filePath(name),
                                            QDir(a[4]).filePath(QString::number(side) + name),
                                            toWidth(a[5]));
                    seconds[side] += t.nsecsElapsed() / 1e9;
                }
            std::printf("a_seconds=%.4f b_seconds=%.4f\n", seconds[0], seconds[1]);
            return 0;
        }
        if (a.size() >= 4 && a[1] == "preview") {
            // What a click on the entry costs the window: every file under each name the preview
            // reads, whatever it holds; a refusal is as good an answer as a picture.
            double slowest = 0;
            QString which;
            QElapsedTimer t;
            int count = 0;
            for (const QString& path : a.mid(3)) {
                QFile in(path);
                if (!in.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = in.readAll();
                for (const char* extension : {".jpg", ".bmp"}) {
                    const QString copy = QDir(a[2]).filePath(QStringLiteral("entry") + extension);
                    QFile out(copy);
                    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                        out.write(bytes) != bytes.size())
                        return 1;
                    out.close();
                    t.start();
                    try {
                        (void)tobrik::loadPreview(copy);
                    } catch (const tobrik::Error&) {
                    }
                    const double seconds = t.nsecsElapsed() / 1e9;
                    ++count;
                    if (seconds > slowest) {
                        slowest = seconds;
                        which = path + QString::fromLatin1(extension);
                    }
                }
            }
            std::printf("files=%d max_seconds=%.4f slowest=%s\n", count, slowest,
                        qPrintable(which));
            return 0;
        }
    } catch (const tobrik::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::fprintf(stderr,
                 "usage: imaging_bench picture W H SEED OUT | resize SRC DST WIDTH [every-block] | "
                 "batch SRCDIR DSTDIR WIDTH | pairs ADIR BDIR DSTDIR WIDTH | "
                 "preview TMPDIR FILE...\n");
    return 2;
}
