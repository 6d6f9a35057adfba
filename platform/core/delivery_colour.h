#pragma once

namespace hostfw {

// The green that marks a delivery day, on the month calendars and in the printed calendar
// alike. Plain channels: the screens and the reports each make their own colour of it.
struct DeliveryRgb {
    int red;
    int green;
    int blue;
};
inline constexpr DeliveryRgb kDeliveryGreen{0, 128, 0};

} // namespace hostfw
