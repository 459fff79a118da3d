# filled in as the layer arrives
