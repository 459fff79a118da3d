// The module's exported symbols are defined with their bindings (clap_entry in
// host/clap, the VST3 entry points in host/vst3, lv2_descriptor and
// lv2ui_descriptor in host/lv2) and kept by the version script.
