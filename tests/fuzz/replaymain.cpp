// Runs a fuzz target once on each file it is given (folders: each file in them), as libFuzzer runs a corpus,
// for the builds that have no libFuzzer: the sanitizer build replays the corpora and the regression inputs.
// It fails when it ran no input at all.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool runFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int runs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (path.startsWith(u'-'))
            continue; // a libFuzzer option
        if (!QFileInfo(path).isDir()) {
            ok = runFile(path) && ok;
            ++runs;
            continue;
        }
        QDirIterator files(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (QFileInfo(file).fileName() == QStringLiteral("README.md"))
                continue;
            ok = runFile(file) && ok;
            ++runs;
        }
    }
    printf("%d inputs run\n", runs);
    if (runs == 0) {
        // A replay of nothing proves nothing: a missing or emptied corpus fails.
        fprintf(stderr, "no inputs to run: give files or folders that hold some\n");
        return 1;
    }
    return ok ? 0 : 1;
}
