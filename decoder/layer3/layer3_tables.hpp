#pragma once

// Builds every computed Layer III table (once per process).
void prepare_layer3_tables(int subband_limit);
