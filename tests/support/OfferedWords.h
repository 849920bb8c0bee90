#pragma once

#include "lesson/WordSelection.h"

#include <QList>

namespace tarvex {

class WordLookupController;

// Every word that a caption surface offers: the source words of the controller's segments,
// tokenized in its source language as the surface's views split them. It tokenizes every
// segment, so it serves tests and benchmarks, never a path that runs on every caption.
QList<WordSelection> offeredWords(const WordLookupController &lookup);

} // namespace tarvex
