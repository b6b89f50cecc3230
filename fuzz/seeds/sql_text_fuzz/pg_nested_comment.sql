/* a /* b */ c; */ SELECT 1;
SELECT 1 /* x /* y */ ; */; SELECT 2;
