SELECT ARRAY['a]']; SELECT 2;
SELECT a[1], '{x}'::text[] FROM t; SELECT 3;
