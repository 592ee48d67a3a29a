#pragma once

// Codes that people copy by hand: the nine-digit mail code and the twelve-digit enrolment code.
// People write them as they see them printed, in groups ("042 970 938", "1234-5678-9012"), so
// every place that takes a typed code removes the group separators first, and only then checks it.

#include <QString>

namespace mailCode {

// `text` without the separators between its digit groups, when `text` is ASCII digits in groups
// of three or four joined by single ASCII spaces or hyphens ("042 970 938", "042-970-938",
// "1234 5678-9012"). Any other text comes back unchanged, so that the checks after it still
// refuse it: a separator at either end, two separators in a row, a group of another length, a
// separator next to anything but a digit.
//
// Leading and trailing white space is not removed here; callers that trim do so first.
QString withoutGroupSeparators(const QString& text);

} // namespace mailCode
