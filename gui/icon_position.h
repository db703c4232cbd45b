// Where a minimised window draws its icon.
#pragma once

// Where a minimised window draws its icon along one axis: centred, with
// the odd pixel to the far side; the division truncates toward zero.
constexpr int MinimizedIconPosition(int clientExtent, int iconExtent) {
    return (clientExtent - iconExtent + 1) / 2;
}
