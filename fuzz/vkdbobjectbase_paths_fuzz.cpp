// The path statics of VkDBObjectBase on any text a host may hand over: nothing crashes,
// and what the row classes build on holds: a normalised path has no backslash, no empty
// segment and no surrounding blank, and normalising it again changes it only where a
// slash was hidden behind a blank (kept on purpose); a path splits into folder and file
// name without losing a character; the extension and the base name are the two sides of
// the file name's last dot.

#include "fuzzinput.h"
#include "vkdbobjectbase.h"

namespace
{
void check(bool holds, const char* promise, const QString& input, const QString& got)
{
    if (!holds)
        fuzzFailure(std::string(promise) + "\n  input: " + shownText(input) + "\n  got:   " + shownText(got));
}

void checkNormalised(const QString& path, bool removeLeadingSlash)
{
    const QString normal = VkDBObjectBase::normalizePath(path, removeLeadingSlash);
    check(!normal.contains(QLatin1Char('\\')), "a normalised path holds no backslash", path, normal);
    check(!normal.contains(QLatin1String("//")), "a normalised path holds no empty segment", path, normal);
    check(normal == normal.trimmed(), "a normalised path has no blank at its ends", path, normal);
    const QString again = VkDBObjectBase::normalizePath(normal, removeLeadingSlash);
    const bool slashAtAnEnd =
        normal.endsWith(QLatin1Char('/')) || (removeLeadingSlash && normal.startsWith(QLatin1Char('/')));
    if (slashAtAnEnd)
        check(again.size() < normal.size(), "normalising again drops the slash a blank hid", normal, again);
    else
        check(again == normal, "normalising a normalised path changes nothing", normal, again);
}

void checkFileName(const QString& path)
{
    const QString folder = VkDBObjectBase::getFilePath(path);
    const QString name = VkDBObjectBase::getShortFileName(path);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int separator = slash >= 0 ? slash : path.lastIndexOf(QLatin1Char('\\'));
    if (separator >= 0)
        check(folder + path.at(separator) + name == path, "folder, separator and name make the path", path,
              folder + QLatin1Char('|') + name);
    else
        check(folder.isEmpty() && name == path, "a path without separator is its own file name", path,
              folder + QLatin1Char('|') + name);
    check(!name.contains(QLatin1Char('/')), "a file name holds no slash", path, name);

    const QString extension = VkDBObjectBase::getFileExtension(path);
    const QString base = VkDBObjectBase::getBaseFileName(path);
    check(!extension.contains(QLatin1Char('.')) && !extension.contains(QLatin1Char('/')),
          "an extension holds no dot and no slash", path, extension);
    check(extension == extension.toLower(), "an extension is in lower case", path, extension);
    check(name.startsWith(base), "the base name begins the file name", path, base);
    if (!extension.isEmpty() && !base.isEmpty())
        check(name.startsWith(base + QLatin1Char('.')) && name.mid(base.size() + 1).toLower() == extension,
              "base name, dot and extension make the file name", path, base + QLatin1Char('|') + extension);
    VkDBObjectBase::isScriptExtension(extension);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzText(data, size);
    checkNormalised(path, false);
    checkNormalised(path, true);
    checkFileName(path);
    const QStringList forms = {path, VkDBObjectBase::normalizePath(path, true), VkDBObjectBase::getFilePath(path)};
    const QString shortest = shortestString(forms);
    for (const QString& form : forms)
        check(shortest.size() <= form.size(), "no form is shorter than the shortest", form, shortest);
    return 0;
}
