SELECT 1;
---- banner
SELECT 2; --x; SELECT 3;
SELECT 5--1;
SELECT 6
--y
;
