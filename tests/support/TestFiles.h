// Writing and reading whole files in tests.
#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <QList>

namespace tobrik::test {

inline void put(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// The file's bytes, or "<missing>" when it cannot be read, so a comparison says what went wrong.
inline QByteArray get(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// The same for a file named by its exact bytes, which need not be UTF-8.
inline void putNamed(const QByteArray& name, const QByteArray& data) {
    FILE* f = std::fopen(name.constData(), "wb");
    ASSERT_NE(f, nullptr) << name.toStdString();
    ASSERT_EQ(std::fwrite(data.constData(), 1, size_t(data.size()), f), size_t(data.size()));
    ASSERT_EQ(std::fclose(f), 0);
}

inline QByteArray getNamed(const QByteArray& name) {
    FILE* f = std::fopen(name.constData(), "rb");
    if (!f)
        return "<missing>";
    QByteArray data;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        data.append(chunk, qsizetype(n));
    std::fclose(f);
    return data;
}

// The names in a folder as bytes, sorted; QDir would decode them and could not tell apart two
// names that differ only in bytes that are not UTF-8.
inline QList<QByteArray> namesIn(const QByteArray& folder) {
    QList<QByteArray> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
        names << QByteArray::fromStdString(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a folder with everything in it, whatever bytes the names hold (QTemporaryDir cannot
// remove a file whose name is not UTF-8).
inline void removeTree(const QByteArray& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder.toStdString(), ignored);
}

} // namespace tobrik::test
