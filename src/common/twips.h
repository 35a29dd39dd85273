#pragma once

namespace tarnwell {

// Sizes of the original layout are in twips, 15 to a pixel; rounded to the nearest pixel.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}

} // namespace tarnwell
