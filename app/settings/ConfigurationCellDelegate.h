#pragma once

class ConfigurationCell;

// Told when the user flips the switch of a switch row. Setting the switch from code tells
// nobody.
class ConfigurationCellDelegate {
public:
    virtual ~ConfigurationCellDelegate() = default;
    virtual void configurationCellSwitchState(ConfigurationCell& /*cell*/, bool /*state*/) { }
};
