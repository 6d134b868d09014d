;; One page more than 512 MiB at start.
(module (memory (export "memory") 8193) (func (export "_start")))
