// The one rule the library's open-addressing tables (linear probing, no
// tombstones) share: how a cell is emptied.
#pragma once

#include <cstddef>

namespace kfx {

// Empties cell i of a table of mask + 1 cells: the cells after it that could
// not sit in their home cell move back, so that every search still ends at
// the first free cell. free(j) tells a free cell, home(j) the home cell of
// the key in cell j, move(to, from) copies a cell, clear(i) frees one.
template <class Free, class Home, class Move, class Clear>
void EmptyProbedCell(size_t i, size_t mask, Free free, Home home, Move move, Clear clear) {
  for (size_t j = i;;) {
    j = (j + 1) & mask;
    if (free(j)) break;
    const size_t h = home(j);
    // The cell at j stays unless its home lies cyclically outside (i, j].
    const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
    if (!stays) {
      move(i, j);
      i = j;
    }
  }
  clear(i);
}

}  // namespace kfx
