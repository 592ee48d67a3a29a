/*
 * Returns the fixed texts of the recovery-code sheet, the recovery prompt and the sheets that make
 * and restore a move file, one inline function per text. Most take no arguments; mistypedGroup and
 * unknownCharacter insert a group number into their sentence with QString::arg. The code
 * placeholder, incomplete and tooLong all describe the same shape of code, seven groups of five
 * characters.
 */
#pragma once

// What the recovery code sheet, the recovery prompt and the move sheets say. One place, so that a
// translation can replace it later.

#include <QString>

namespace recoveryText {

// The menu.
inline QString makeCodeAction()
{
    // The ellipsis is one character, as in makeMoveFileAction.
    return QStringLiteral("Kurtarma kodu oluştur…");
}
inline QString makeMoveFileAction()
{
    return QStringLiteral("Taşıma dosyası oluştur…");
}

// The recovery code sheet.
inline QString codeHeading()
{
    return QStringLiteral("Kurtarma kodun");
}
inline QString codeAdvice()
{
    return QStringLiteral(
        "Bu kodu kâğıda yaz ve güvenli bir yerde sakla. Anahtar Zinciri silinirse veya yeni "
        "bir bilgisayara geçersen posta kutunu yalnızca bu kodla açabilirsin. Kod yalnızca "
        "bu kez gösterilir; Quorvel onu hiçbir yerde saklamaz.");
}
inline QString codeReplaces()
{
    return QStringLiteral("Yeni kod oluşturulduğunda önceki kurtarma kodu artık çalışmaz.");
}
inline QString wroteItDown()
{
    return QStringLiteral("Yazdım, devam et");
}
inline QString confirmHeading()
{
    return QStringLiteral("Kodu doğrula");
}
inline QString confirmExplanation()
{
    return QStringLiteral("Yazdığın kodu buraya bir kez daha gir. Kod ancak doğru girildiğinde kaydedilir.");
}
inline QString codePlaceholder()
{
    // Seven groups of five separated by hyphens: the shape that incomplete and tooLong name, so
    // all three must change together.
    return QStringLiteral("XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX-XXXXX");
}
inline QString codeFieldName()
{
    return QStringLiteral("Kurtarma kodu");
}
inline QString back()
{
    return QStringLiteral("Koda geri dön");
}
inline QString save()
{
    return QStringLiteral("Kaydet");
}
inline QString cancel()
{
    return QStringLiteral("Vazgeç");
}
inline QString notTheShownCode()
{
    return QStringLiteral("Bu, gösterilen kod değil. Kâğıttakini kontrol et.");
}

// Reading a typed code.
inline QString mistypedGroup(int group) // 1-based
{
    // The group is counted from 1, so passing 3 yields a sentence beginning "3. grup".
    return QStringLiteral("%1. grup hatalı yazılmış.").arg(group);
}
inline QString unknownCharacter(int group)
{
    // Inserts group unchanged, in the same way as mistypedGroup.
    return QStringLiteral("%1. grupta kodda bulunmayan bir karakter var.").arg(group);
}
inline QString incomplete()
{
    return QStringLiteral("Kod eksik: 5 karakterlik 7 grup olmalı.");
}
inline QString tooLong()
{
    return QStringLiteral("Kod fazla uzun: 5 karakterlik 7 grup olmalı.");
}

// The recovery prompt.
inline QString promptHeading()
{
    return QStringLiteral("Kurtarma kodunu gir");
}
inline QString promptExplanation()
{
    return QStringLiteral("Posta kasası bu bilgisayarda duruyor, ama onu açan anahtar Anahtar Zinciri’nde "
                          "yok ya da kasayı açmıyor. Kurtarma kodunla anahtarı geri getirebilirsin; posta "
                          "kutun olduğu gibi açılır.");
}
inline QString recover()
{
    return QStringLiteral("Kurtar");
}
inline QString recovering()
{
    return QStringLiteral("Kurtarılıyor…");
}

// Moving.
inline QString moveFileDialogTitle()
{
    return QStringLiteral("Taşıma dosyasını kaydet");
}
inline QString moveFileFilter()
{
    // A file-dialog filter: the label, then the pattern in parentheses, which limits the list to
    // files with the move-file extension that moveFileDefaultName also uses.
    return QStringLiteral("Quorvel taşıma dosyası (*.quorvel-move)");
}
inline QString moveFileDefaultName()
{
    // Ends with the extension that the filter above matches, so the suggested name stays visible
    // under that filter.
    return QStringLiteral("Quorvel.quorvel-move");
}
inline QString restoreAction()
{
    // Returns the same text as restoreHeading below.
    return QStringLiteral("Taşıma dosyasından geri yükle");
}
inline QString restoreHeading()
{
    return QStringLiteral("Taşıma dosyasından geri yükle");
}
inline QString restoreExplanation()
{
    return QStringLiteral("Eski bilgisayarda oluşturduğun taşıma dosyasını seç ve kurtarma kodunu gir. Bu "
                          "bilgisayar aynı posta kodu, kişiler ve iletilerle aynı cihaz olarak başlar.");
}
inline QString restoreWarning()
{
    return QStringLiteral(
        "Geri yüklemeden sonra eski bilgisayarda bu kimlikle Quorvel’i bir daha çalıştırma. "
        "İkisi birlikte çalışırsa aynı posta kodu için yarışırlar: bir ileti hangisi önce "
        "bağlanırsa ona gider ve diğerinde hiç görünmez.");
}
inline QString chooseFile()
{
    return QStringLiteral("Dosya seç…");
}
inline QString noFileChosen()
{
    return QStringLiteral("Dosya seçilmedi");
}
inline QString openDialogTitle()
{
    return QStringLiteral("Taşıma dosyasını seç");
}
inline QString restore()
{
    return QStringLiteral("Geri yükle");
}
inline QString restoring()
{
    // Like recovering, ends with the single ellipsis character used in the menu texts.
    return QStringLiteral("Geri yükleniyor…");
}

} // namespace recoveryText
