// Every kind of failure a user meets in the file helpers, brought about for real in a folder, as
// the data that leaves them and as the sentence the user reads: the same sentence on every
// system, with that system's own words for its code. FileOpsTest and FileOpsWindowsTest run it.
#pragma once

#include "FileFailures.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "TestFiles.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <QDir>
#include <QFile>
#include <QString>

namespace tobrik::test {

// The failure a call raised or returned, or nothing.
inline std::optional<FileFailure> failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FileError& e) {
        return e.failure();
    }
    return std::nullopt;
}

// folder: an empty folder; notRegular: a path of this system that is no regular file (a FIFO, a
// device).
inline void expectFailureSentences(const QString& folder, const QString& notRegular) {
    const QString source = folder + "/source.txt", readOnly = folder + "/read-only.txt",
                  sub = folder + "/sub", missing = folder + "/missing.txt",
                  inMissing = folder + "/nowhere/target.txt";
    put(source, "the source");
    put(readOnly, "keep me");
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser |
                                                    QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    using Action = FileFailure::Action;
    const QString open = QStringLiteral("Cannot open file \"%1\". %2"),
                  create = QStringLiteral("Cannot create file \"%1\". %2");
    const QString sameFile = QStringLiteral("Исходный и конечный файл — один и тот же файл"),
                  notARegularFile = QStringLiteral("Это не обычный файл");
    const struct Row {
        const char* what;
        std::function<std::optional<FileFailure>()> call;
        FileFailure failure;
        QString sentence; // what the user reads
    } rows[] = {
        {"a missing source, copied",
         [&] { return copyFileReplacing(missing, folder + "/t1.txt"); },
         {Action::OpenSource, missing, codeOf(Fault::MissingFile)},
         open.arg(missing, reasonOf(Fault::MissingFile))},
        {"a missing source, read",
         [&] { return failureOf([&] { SourceFile file(missing); }); },
         {Action::OpenSource, missing, codeOf(Fault::MissingFile)},
         open.arg(missing, reasonOf(Fault::MissingFile))},
        {"a folder as the source",
         [&] { return failureOf([&] { SourceFile file(sub); }); },
         {Action::OpenSource, sub, codeOf(Fault::AFolder)},
         open.arg(sub, reasonOf(Fault::AFolder))},
        {"no regular file as the source",
         [&] { return copyFileReplacing(notRegular, folder + "/t2.txt"); },
         {Action::OpenSource, notRegular, {}, Refusal::NotARegularFile},
         open.arg(notRegular, notARegularFile)},
        {"a target in a missing folder, written",
         [&] { return failureOf([&] { writeFileReplacing(inMissing, "x"); }); },
         {Action::CreateTarget, inMissing, codeOf(Fault::MissingFolder)},
         create.arg(inMissing, reasonOf(Fault::MissingFolder))},
        {"a target in a missing folder, copied",
         [&] { return copyFileReplacing(source, inMissing); },
         {Action::CreateTarget, inMissing, codeOf(Fault::MissingFolder)},
         create.arg(inMissing, reasonOf(Fault::MissingFolder))},
        {"a read-only target",
         [&] { return copyFileReplacing(source, readOnly); },
         {Action::CreateTarget, readOnly, codeOf(Fault::NoAccess)},
         create.arg(readOnly, reasonOf(Fault::NoAccess))},
        {"a folder as the target",
         [&] { return copyFileReplacing(source, sub); },
         {Action::CreateTarget, sub, codeOf(Fault::AFolder)},
         create.arg(sub, reasonOf(Fault::AFolder))},
        {"a copy onto its own source",
         [&] { return copyFileReplacing(source, source); },
         {Action::CreateTarget, source, {}, Refusal::SameFile},
         create.arg(source, sameFile)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<FileFailure> failure = row.call();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->action, row.failure.action);
        EXPECT_EQ(failure->path, row.failure.path);
        EXPECT_EQ(failure->code.value, row.failure.code.value);
        EXPECT_EQ(failure->refusal, row.failure.refusal);
        const QString text = fileError(*failure).message();
        EXPECT_EQ(text, row.sentence);
        // The system's words come as one line, without a full stop of their own: the error box
        // ends the message with exactly one.
        EXPECT_FALSE(text.contains(u'\r') || text.contains(u'\n')) << text.toStdString();
        EXPECT_TRUE(errorBoxText(text).endsWith(u'.')) << text.toStdString();
        EXPECT_FALSE(errorBoxText(text).endsWith(QStringLiteral(".."))) << text.toStdString();
    }
    // Nothing was written, and the read-only file is as it was.
    EXPECT_EQ(get(readOnly), "keep me");
    EXPECT_EQ(get(source), "the source");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot,
                                     QDir::Name),
              (QStringList{"read-only.txt", "source.txt", "sub"}));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner));
}

} // namespace tobrik::test
